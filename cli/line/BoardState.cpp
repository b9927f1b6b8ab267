/*
 * Turns the lines one board's process writes into progress figures, a stored result and at last
 * one verdict. OnLine parses a line and hands it to OnEvent, which only collects; cut lines and
 * lines that are no event add to m_nFaults. Conclude must come after the last line is read, since
 * it weighs faults, stored result, stop reason and process end against each other. NotStarted
 * replaces it when no process ran.
 */
#include "BoardState.h"

#include <cstdio>

#include "CliCauses.h"
#include "CliExitCodes.h"
#include "ShownText.h"

namespace {

bool IsDownload(const std::string& strCommand)
{
    return strCommand == "flash" || strCommand == "eeprom";
}

// The last line of a process's standard error, for a failure line.
std::string LastLine(const std::string& strText)
{
    std::size_t nEnd = strText.size();
    // Trailing line ends go first, or the search below would stop at the final one: for "a\nb\n"
    // nEnd drops from 4 to 3, the search finds index 1 and "b" is returned.
    while (nEnd > 0 && (strText[nEnd - 1] == '\n' || strText[nEnd - 1] == '\r'))
        --nEnd;
    const std::size_t nStart = strText.rfind('\n', nEnd == 0 ? 0 : nEnd - 1);
    return strText.substr(nStart == std::string::npos ? 0 : nStart + 1,
                          nEnd - (nStart == std::string::npos ? 0 : nStart + 1));
}

}  // namespace

std::string Utf8ToLatin1(const std::string& strUtf8)
{
    std::string strOut;
    for (std::size_t n = 0; n < strUtf8.size();) {
        const unsigned char c = static_cast<unsigned char>(strUtf8[n]);
        std::size_t nLength = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (nLength == 1) {
            strOut += static_cast<char>(c);
        } else if (nLength == 2 && n + 1 < strUtf8.size()) {
            // C3 A9 gives 0xC0 | 0x29 = 0xE9, which fits a byte; C4 80 gives 0x100 and becomes
            // '?'.
            const unsigned nCode = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(strUtf8[n + 1]) & 0x3Fu);
            strOut += nCode <= 0xFF ? static_cast<char>(nCode) : '?';
        } else {
            // One '?' for a whole longer character, and for a two-byte one cut off at the end of
            // the text.
            strOut += '?';
        }
        n += nLength;
    }
    return strOut;
}

std::string Utf8FromLatin1(const std::string& strBytes)
{
    std::string strOut;
    for (const char c : strBytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            strOut += c;
        } else if (u < 0xA0) {
            strOut += '?';
        } else {
            // From 0xA0 up two bytes are enough: 0xE9 becomes C3 A9.
            strOut += static_cast<char>(0xC0 | (u >> 6));
            strOut += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return strOut;
}

CBoardState::CBoardState(std::string strPort, int nSteps) : m_strPort(std::move(strPort)), m_nSteps(nSteps) {}

bool CBoardState::OnLine(const std::string& strLine, CJsonLine& event)
{
    std::string strError;
    if (!event.Parse(strLine, strError) || event.Kind("event") != EJsonKind::STRING) {
        // Each fault counts, but only the first is kept for the message; a count above zero keeps
        // the board from passing.
        ++m_nFaults;
        if (m_strFault.empty())
            m_strFault = "its process wrote a line that is no event" + (strError.empty() ? "" : " (" + strError + ")");
        return false;
    }
    OnEvent(event);
    return true;
}

void CBoardState::OnCutLine()
{
    ++m_nFaults;
    if (m_strFault.empty())
        m_strFault = "its process wrote a line longer than " + std::to_string(CBoardChild::MAX_LINE / 1024) + " KB";
}

void CBoardState::OnEvent(const CJsonLine& event)
{
    const std::string strEvent = event.Text("event");
    if (strEvent == "start") {
        m_nStep = static_cast<int>(event.Int("step"));
        m_strCommand = event.Text("command");
        m_bInDownload = IsDownload(m_strCommand);
        // A new download starts from zero; other commands leave the last download's figures
        // standing.
        if (m_bInDownload) {
            m_nPercent = 0;
            m_nLinesSent = 0;
            m_nLinesTotal = 0;
            m_dRate = 0.0;
        }
    } else if (strEvent == "progress") {
        m_nPercent = static_cast<int>(event.Int("percent"));
        m_nLinesSent = static_cast<int>(event.Int("lines_sent"));
        m_nLinesTotal = static_cast<int>(event.Int("lines_total"));
        const double dElapsed = event.Number("elapsed");
        // The average over the elapsed time, so 500 lines in 4 s give 125; an elapsed time of 0
        // must not divide.
        m_dRate = dElapsed > 0.0 ? m_nLinesSent / dElapsed : 0.0;
    } else if (strEvent == "version") {
        m_strVersion = Utf8ToLatin1(event.Text("text"));
    } else if (strEvent == "end") {
        if (IsDownload(event.Text("command")) && event.Has("lines_sent")) {
            m_nLinesSent = static_cast<int>(event.Int("lines_sent"));
            m_nLinesTotal = static_cast<int>(event.Int("lines_total"));
            const double dElapsed = event.Number("elapsed");
            m_dRate = dElapsed > 0.0 ? m_nLinesSent / dElapsed : m_dRate;
            // A failed download keeps the percentage it had reached.
            if (event.Int("exit") == CLI_EXIT_OK)
                m_nPercent = 100;
        }
        if (IsDownload(event.Text("command")) && event.Has("image_sha256")) {
            m_llSentImageSize = event.Int("image_size");
            m_strSentImageSha256 = event.Text("image_sha256");
        }
        m_bInDownload = false;
    } else if (strEvent == "result") {
        // Only stored: the process can still end badly after its result, so Conclude decides.
        m_bHasResult = true;
        m_nResultExit = static_cast<int>(event.Int("exit"));
        m_strResultCause = event.Text("cause");
        m_strResultMessage = event.Text("message");
        if (event.Has("last_step"))
            m_nStep = static_cast<int>(event.Int("last_step"));
    } else if (strEvent == AWAITS_RECORD_EVENT && event.IsInteger("exit")) {
        // Without an integer exit the event is ignored, as AwaitedEnd would have no code to give.
        m_bAwaitsRecord = true;
        m_nAwaitedExit = static_cast<int>(event.Int("exit"));
    }
}

// Gives Conclude the announced exit code as a process end, while the process itself still waits
// for word of its record.
SChildEnd CBoardState::AwaitedEnd() const
{
    SChildEnd end;
    end.bEnded = true;
    end.nExitCode = m_nAwaitedExit;
    return end;
}

void CBoardState::Fail(EBoardResult eResult, int nExit, const std::string& strCause, const std::string& strMessage)
{
    m_eResult = eResult;
    m_nExit = nExit;
    m_strCause = strCause;
    m_strMessage = strMessage;
}

void CBoardState::Conclude(const SChildEnd& end, EBoardStop eStop, int nInterruptExit, double dSilentSeconds,
                           const std::string& strErrTail)
{
    // A process that dies in mid-download sends no end event to clear this.
    m_bInDownload = false;
    const bool bExitedClean = end.bEnded && end.nSignal == 0 && end.nExitCode == CLI_EXIT_OK;
    const std::string strRun = "the run on " + ShownText(m_strPort);
    const std::string strLast = LastLine(strErrTail);
    const std::string strLastWords = strLast.empty() ? "" : "; it said last: " + ShownText(strLast);

    // The order of these checks decides the verdict: a stop for silence outranks even a result
    // already received.
    if (eStop == EBoardStop::SILENT) {
        char szSeconds[32];
        std::snprintf(szSeconds, sizeof szSeconds, "%.0f", dSilentSeconds);
        Fail(EBoardResult::FAILED, CLI_EXIT_NO_ANSWER, CLI_CAUSE_TIMEOUT,
             strRun + " said nothing for " + szSeconds + " s and was stopped (" + end.Describe() + ")");
        return;
    }
    // Comes before the result, so that an exit 0 cannot hide a faulty line.
    if (m_nFaults > 0) {
        Fail(EBoardResult::FAILED, CLI_EXIT_RUN_LOST, CLI_CAUSE_RUN_LOST, strRun + ": " + m_strFault);
        return;
    }
    // Comes before the interrupt check, so a board that still finished cleanly passes.
    if (m_bHasResult && m_nResultExit == CLI_EXIT_OK && bExitedClean) {
        Fail(EBoardResult::PASSED, CLI_EXIT_OK, CLI_CAUSE_NONE, "");
        return;
    }
    // The process's own code, cause and message are kept, however it ended afterwards.
    if (m_bHasResult && m_nResultExit != CLI_EXIT_OK) {
        Fail(CliIsInterruptExit(m_nResultExit) ? EBoardResult::INTERRUPTED : EBoardResult::FAILED, m_nResultExit,
             m_strResultCause, m_strResultMessage);
        return;
    }
    if (eStop == EBoardStop::INTERRUPT) {
        Fail(EBoardResult::INTERRUPTED, nInterruptExit, CLI_CAUSE_INTERRUPTED,
             strRun + " was interrupted before its result (" + end.Describe() + ")");
        return;
    }
    // Left here is a result of exit 0 whose process ended otherwise, with status 1 for instance.
    if (m_bHasResult) {
        Fail(EBoardResult::FAILED, CLI_EXIT_RUN_LOST, CLI_CAUSE_RUN_LOST,
             strRun + ": its result said exit 0, but its process ended with " + end.Describe() + strLastWords);
        return;
    }
    Fail(EBoardResult::FAILED, CLI_EXIT_RUN_LOST, CLI_CAUSE_RUN_LOST,
         strRun + " ended without its result (" + end.Describe() + ")" + strLastWords);
}

// CGangPool::Add calls this in place of Conclude; strWhy continues the sentence after the port.
void CBoardState::NotStarted(const std::string& strWhy)
{
    Fail(EBoardResult::FAILED, CLI_EXIT_RUN_LOST, CLI_CAUSE_RUN_LOST, "the run on " + ShownText(m_strPort) + " " + strWhy);
}

// CGangPool sends these words as the status of the "board" event, so changing one changes that
// output.
const char* CBoardState::ResultName() const
{
    switch (m_eResult) {
    case EBoardResult::RUNNING: return "running";
    case EBoardResult::PASSED: return "passed";
    case EBoardResult::FAILED: return "failed";
    case EBoardResult::INTERRUPTED: return "interrupted";
    }
    return "?";
}
