/*
 * Walks the received bytes from front to back, at each position consuming the next expected image
 * line, a reset frame or a command token, and stops at the first byte that fits none of them. The
 * image is first split into lines in the form the download sends, and a download command makes
 * those lines acceptable from the first one on.
 */
#include "DialogueCheck.h"

#include <cstdint>
#include <vector>

#include "ResetScanner.h"
#include "SimActions.h"

namespace {

// A reset frame for the unit at nAt, as the board's own scanner reads it.
bool IsResetFrame(const std::string& strBytes, std::size_t nAt, int nUnit)
{
    // The subtraction is unsigned, so nAt must not exceed the size; the caller's loop condition
    // ensures this.
    if (strBytes.size() - nAt < CResetScanner::FRAME_SIZE)
        return false;
    // A new scanner for each position, so bytes tried earlier cannot complete a frame here.
    CResetScanner scanner(nUnit);
    EScanEvent eEvent = EScanEvent::NONE;
    for (std::size_t i = 0; i < CResetScanner::FRAME_SIZE; ++i)
        eEvent = scanner.OnByte(static_cast<std::uint8_t>(strBytes[nAt + i]));
    return eEvent == EScanEvent::RESET;
}

// The lines as the download sends them: each LF-ended, a CR before the LF dropped.
std::vector<std::string> SentLines(const std::string& strImage)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < strImage.size()) {
        std::size_t nEnd = strImage.find('\n', nStart);
        std::string strLine = strImage.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        // A last line without LF gets one too: "A\r\nB" gives "A\n" and "B\n".
        lines.push_back(strLine + "\n");
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    return lines;
}

}  // namespace

std::string DialogueProblem(const std::string& strReceived, const std::string& strImage, int nUnit)
{
    const std::vector<std::string> lines = SentLines(strImage);
    static const char* const TOKENS[] = {"CON", "iI", "vV", "gG", "fF", "eE"};

    std::size_t nAt = 0;
    std::size_t nNextLine = 0;
    bool bInDownload = false;
    while (nAt < strReceived.size()) {
        // A line cut short at the end of strReceived compares unequal, so it is reported, not
        // accepted as a partial line.
        if (bInDownload && nNextLine < lines.size() && strReceived.compare(nAt, lines[nNextLine].size(), lines[nNextLine]) == 0) {
            nAt += lines[nNextLine++].size();
            continue;
        }
        bool bMatched = false;
        if (IsResetFrame(strReceived, nAt, nUnit)) {
            nAt += CResetScanner::FRAME_SIZE;
            bMatched = true;
        }
        for (const char* szToken : TOKENS) {
            const std::string strToken = szToken;
            // One match per pass: after a reset frame or token has moved nAt, the remaining tokens
            // are skipped.
            if (bMatched || strReceived.compare(nAt, strToken.size(), strToken) != 0)
                continue;
            nAt += strToken.size();
            bMatched = true;
            // A download starts from the file's first line.
            if (strToken == "fF" || strToken == "eE") {
                bInDownload = true;
                nNextLine = 0;
            }
        }
        if (!bMatched) {
            return "byte " + std::to_string(nAt) + " of " + std::to_string(strReceived.size()) +
                   " is no part of the dialogue: \"" + EscapeBytes(strReceived.substr(nAt, 40)) + "\"" +
                   (bInDownload ? " (expected line " + std::to_string(nNextLine + 1) + ")" : "");
        }
    }
    return std::string();
}
