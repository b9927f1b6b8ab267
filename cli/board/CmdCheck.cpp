// check FILE: every record of a HEX file, read as the download reads it.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "ShownText.h"

namespace {

// What a person reads before the rest is only counted (--verbose: all that were kept).
constexpr int FINDINGS_SHOWN = 20;

}  // namespace

void PrintFindings(CCliSession& session, const std::string& strFile, const CHexRecordCheck& check, bool bWarnings)
{
    // A text or a binary image is said to be one by the failure line alone.
    const int nLimit = IsNoHexAtAll(check)             ? 0
                       : session.Options().m_bVerbose ? static_cast<int>(CHexRecordCheck::MAX_FINDINGS_KEPT)
                                                      : FINDINGS_SHOWN;
    int nShown = 0;
    for (const SHexFinding& finding : check.Findings()) {
        CJsonObject event = session.Events().Begin("finding");
        event.Str("file", strFile).Int("line", finding.nLine).Str("severity", finding.bError ? "error" : "warning");
        session.Events().Emit(event.Str("text", finding.strText));
        if ((!finding.bError && !bWarnings) || nShown == nLimit)
            continue;
        WriteMessage(ShownText(strFile) + ":" + std::to_string(finding.nLine) + ": " +
                     (finding.bError ? "error" : "warning") + ": " + ShownText(finding.strText) + "\n");
        ++nShown;
    }
    const int nAll = check.ErrorCount() + (bWarnings ? check.WarningCount() : 0);
    if (nAll > nShown && nLimit > 0)
        WriteMessage(ShownText(strFile) + ": " + std::to_string(nAll - nShown) + " more findings not shown\n");
}

int RunCheck(CCliSession& session, const SCliStep& step, SChainFile* pFile)
{
    // Opened and read before the first command; a file that could not be is refused there.
    const CHexRecordCheck& check = pFile->check;
    PrintFindings(session, step.strFile, check, !session.Options().m_bQuiet);
    session.StepFacts().Int("records", check.RecordCount()).Int("data_bytes", check.DataBytes());
    session.StepFacts().Int("errors", check.ErrorCount()).Int("warnings", check.WarningCount());
    if (check.ErrorCount() > 0)
        return session.Fail(CLI_EXIT_HEX_FILE, CLI_CAUSE_FILE_CHECK, CommandText(session, step, false),
                            FaultSummary(check), false);
    session.Info("check " + step.strFile + ": " + std::to_string(check.RecordCount()) + " records, " +
                 std::to_string(check.DataBytes()) + " data bytes, " + std::to_string(check.WarningCount()) +
                 (check.WarningCount() == 1 ? " warning" : " warnings") + ", no faults");
    return CLI_EXIT_OK;
}
