#include "DialogueCheck.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Crc16.h"

namespace {

std::string ResetFrameFor(int nUnit)
{
    std::uint8_t frame[32] = {0x16, 0xC0, 0x01, 0x71, 0x73, 0x00, static_cast<std::uint8_t>(nUnit & 0xFF), 0xB0};
    std::uint32_t crc = 0;
    Crc16Init(crc);
    Crc16Update(crc, frame + 2, 26);
    Crc16Final(crc);
    frame[28] = static_cast<std::uint8_t>((crc >> 8) & 0xFF);
    frame[29] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[30] = 0x0D;
    frame[31] = 0x0A;
    return std::string(reinterpret_cast<const char*>(frame), sizeof frame);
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
        lines.push_back(strLine + "\n");
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    return lines;
}

std::string Shown(const std::string& strBytes)
{
    std::string strOut;
    for (unsigned char c : strBytes) {
        if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<char>(c);
        } else {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "\\x%02X", c);
            strOut += szHex;
        }
    }
    return strOut;
}

}  // namespace

std::string DialogueProblem(const std::string& strReceived, const std::string& strImage, int nUnit)
{
    const std::string strFrame = ResetFrameFor(nUnit);
    const std::vector<std::string> lines = SentLines(strImage);
    static const char* const kTokens[] = {"CON", "iI", "vV", "gG", "fF", "eE"};

    std::size_t nAt = 0;
    std::size_t nNextLine = 0;
    bool bInDownload = false;
    while (nAt < strReceived.size()) {
        if (bInDownload && nNextLine < lines.size() && strReceived.compare(nAt, lines[nNextLine].size(), lines[nNextLine]) == 0) {
            nAt += lines[nNextLine++].size();
            continue;
        }
        bool bMatched = false;
        if (strReceived.compare(nAt, strFrame.size(), strFrame) == 0) {
            nAt += strFrame.size();
            bMatched = true;
        }
        for (const char* szToken : kTokens) {
            const std::string strToken = szToken;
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
                   " is no part of the dialogue: \"" + Shown(strReceived.substr(nAt, 40)) + "\"" +
                   (bInDownload ? " (expected line " + std::to_string(nNextLine + 1) + ")" : "");
        }
    }
    return std::string();
}
