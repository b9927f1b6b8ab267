// flash FILE and eeprom FILE: the record check, then the download with its
// progress.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliProgress.h"

namespace {

EProgressOutput ChooseOutput(const CCliOptions& options)
{
    switch (options.m_eProgress) {
    case EProgressForm::JSON: return EProgressOutput::JSON;
    case EProgressForm::NONE: return EProgressOutput::NONE;
    case EProgressForm::AUTO: break;
    }
    if (options.m_bQuiet)
        return EProgressOutput::NONE;
    return isatty(STDERR_FILENO) ? EProgressOutput::BAR : EProgressOutput::PLAIN;
}

}  // namespace

int RunDownload(CCliSession& session, const SCliStep& step)
{
    const bool bEeprom = step.eCommand == ECliCommand::EEPROM;
    const std::string strWhat = CommandText(session, step, true);
    const CCliOptions& options = session.Options();

    // A corrupt image must not get half-way into the board: check it whole first.
    CHexRecordCheck check;
    std::string strProblem;
    if (!CheckHexFile(step.strFile, check, strProblem))
        return session.Fail(CLI_EXIT_HEX_FILE, strWhat, "the file " + strProblem, false);
    PrintFindings(step.strFile, check, !options.m_bQuiet);
    if (check.ErrorCount() > 0) {
        if (!options.m_bForce) {
            return session.Fail(CLI_EXIT_HEX_FILE, strWhat,
                                FaultSummary(check) + "; nothing sent (--force sends it all the same)", false);
        }
        session.Info(CommandText(session, step, false) + ": " + FaultSummary(check) +
                     "; sent all the same (--force)");
    }

    CNotifyMark mark;
    if (int nExit = GiveCommand(session, strWhat, bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH,
                                FromUtf8(step.strFile), mark))
        return nExit;
    const CProgrammer& programmer = session.Programmer();
    const auto started = std::chrono::steady_clock::now();

    CCliProgress progress(ChooseOutput(options), stderr);
    auto sample = [&] {
        SProgressSample s;
        s.strCommand = CliCommandName(step.eCommand);
        s.strFile = step.strFile;
        s.nSent = programmer.GetLinesSent();
        s.nTotal = programmer.GetLinesTotal();
        s.nPercent = programmer.GetProgressPercent();
        s.strStatus = ProgStatusText(programmer.GetStatus());
        s.strAction = ToUtf8(programmer.GetActionText());
        s.dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return s;
    };
    progress.Update(sample());
    const ECliWait eWait = session.WaitFor([&] { return CommandEnd(programmer, mark) != ECommandEnd::RUNNING; },
                                           [&] { progress.Update(sample()); });
    const SProgressSample last = sample();
    progress.End(last);

    const std::string strLines =
        "line " + std::to_string(last.nSent) + " of " + std::to_string(last.nTotal);
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the board's answer to " + strLines);
    if (CommandEnd(programmer, mark) != ECommandEnd::READY) {
        if (last.nSent == 0 && access(step.strFile.c_str(), R_OK) != 0)
            return session.Fail(CLI_EXIT_HEX_FILE, strWhat, "the file could no longer be read");
        if (last.nSent == 0)
            return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat, "the board refused the download");
        return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat, "the board reported an error at " + strLines);
    }

    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.1f", last.dElapsed);
    session.Info(CommandText(session, step, false) + ": " + std::to_string(last.nSent) + " lines sent in " +
                 szSeconds + " s, " + ProgStatusText(programmer.GetStatus()));
    return CLI_EXIT_OK;
}
