#include "CliSessionReport.h"

#include <cstdio>

#include "CliExitCodes.h"
#include "CliFailure.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "ShownText.h"

namespace {

// A message of several lines goes into the record a line at a time.
void PushLines(CCliTraffic& traffic, const char* pszTag, const std::string& strText)
{
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nEnd = strText.find('\n', nStart);
        traffic.Push(pszTag, strText.substr(nStart, nEnd - nStart));
        if (nEnd == std::string::npos)
            return;
        nStart = nEnd + 1;
    }
}

}  // namespace

CCliSessionReport::CCliSessionReport(const CCliOptions& options, CCliTraffic& traffic, const CProgrammer& programmer)
    : m_options(options), m_traffic(traffic), m_programmer(programmer)
{
}

std::string CCliSessionReport::StatusText() const
{
    // While busy the dialog shows its action text ("- Programming flash 308"),
    // the engine's inner words, which a failure line has better ones for.
    const int nStatus = m_programmer.GetStatus();
    return nStatus == PROG_STATUS_BUSY ? std::string() : ProgStatusText(nStatus);
}

std::string CCliSessionReport::TimeoutText() const
{
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%g s", m_options.m_dTimeoutSeconds);
    return szSeconds;
}

void CCliSessionReport::Info(const std::string& strText)
{
    // Names as they are (ShownText.h): a file's or port's bytes never become other characters.
    const std::string strLine = ShownText(strText, true);
    // What the engine did before this message comes out before it.
    m_traffic.Flush();
    PushLines(m_traffic, "cli", strLine);
    if (m_options.m_bQuiet)
        return;
    WriteMessage(strLine + "\n");
}

int CCliSessionReport::Fail(int nExit, const char* pszCause, const std::string& strWhat,
                            const std::string& strReason, bool bWithStatus)
{
    std::string strMessage = ShownText(strWhat + ": " + strReason, true);
    if (const std::string strStatus = bWithStatus ? StatusText() : std::string(); !strStatus.empty())
        strMessage += " (" + strStatus + ")";
    m_traffic.Flush();
    PushLines(m_traffic, "fail", "quorvane-cli: " + strMessage);
    WriteMessage("quorvane-cli: " + strMessage + "\n");
    m_outcome = SCliOutcome();
    m_outcome.nExit = nExit;
    m_outcome.strCause = pszCause;
    m_outcome.strMessage = strMessage;
    return nExit;
}

int CCliSessionReport::FailEngine(const std::string& strWhat, const SHostMark& mark, int nExit, const char* pszCause,
                                  const std::string& strReason, const std::string& strFile,
                                  const std::string& strEnginePath)
{
    const SProgFailure record = m_programmer.GetLastFailure();
    SCliFailure failure;
    if (!DescribeEngineFailure(record, mark.nFailure, strFile, strEnginePath, failure))
        return Fail(nExit, pszCause, strWhat, strReason);
    Fail(failure.nExit, ProgCauseName(record.eCause), strWhat, failure.strReason);
    m_outcome.cReply = record.cReply;
    // A line number in the record means something only for a failure in a transfer.
    if (ProgInTransfer(record.eState)) {
        m_outcome.nLine = record.nLine;
        m_outcome.nLinesTotal = record.nLinesTotal;
    }
    return failure.nExit;
}

int CCliSessionReport::FailInterrupted(const std::string& strWhat, const std::string& strWhile, bool bWithStatus)
{
    return Fail(InterruptExitCode(), CLI_CAUSE_INTERRUPTED, strWhat,
                std::string(InterruptText()) + (strWhile.empty() ? "" : " " + strWhile), bWithStatus);
}

int CCliSessionReport::FailWait(ECliWait eWait, const std::string& strWhat, const std::string& strWaitingFor,
                                const std::string& strHeard)
{
    if (eWait == ECliWait::INTERRUPTED)
        return FailInterrupted(strWhat, "while waiting for " + strWaitingFor);
    if (strHeard.empty())
        return Fail(CLI_EXIT_NO_ANSWER, CLI_CAUSE_TIMEOUT, strWhat,
                    "no answer within " + TimeoutText() + " while waiting for " + strWaitingFor);
    return Fail(CLI_EXIT_NO_ANSWER, CLI_CAUSE_TIMEOUT, strWhat,
                "no progress within " + TimeoutText() + " while waiting for " + strWaitingFor + strHeard);
}
