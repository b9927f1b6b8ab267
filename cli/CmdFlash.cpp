// flash FILE and eeprom FILE: the record check, then the download with its
// progress, and the proof that the board has the whole file.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "CheckedFile.h"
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

std::string LinesText(int nLine, int nTotal)
{
    return "line " + std::to_string(nLine) + " of " + std::to_string(nTotal);
}

// Why a download that the engine ended in "Ready" does not prove that the
// board has the whole file; empty when it does. The engine's word is checked
// against this tool's own reading of the file: every piece up to the end
// record went out (the "OK" came after the end record, not before it), and
// the engine counted the file as it was checked.
std::string MissingProof(const CHexRecordCheck& check, const CCheckedFile& file, int nSent, int nTotal,
                         int& nExit)
{
    nExit = CLI_EXIT_BOARD_ERROR;
    const int nEnd = check.EndRecordPiece();
    if (nEnd == 0)
        return "the board said \"OK\" after " + LinesText(nSent, nTotal) +
               ", but the file has no end record: nothing proves that the board has the whole image";
    if (nSent != nEnd)
        return "the board said \"OK\" after " + LinesText(nSent, nTotal) + ", before the end record (line " +
               std::to_string(nEnd) + ") went out: its image is incomplete";
    nExit = CLI_EXIT_HEX_FILE;
    if (nTotal != check.SendablePieceCount() || file.ChangedSinceCheck())
        return "the file changed after it was checked (" + std::to_string(check.SendablePieceCount()) +
               " lines checked, " + std::to_string(nTotal) + " counted by the download): what the board has is not "
               "the file that was checked";
    nExit = CLI_EXIT_OK;
    return std::string();
}

}  // namespace

int RunDownload(CCliSession& session, const SCliStep& step)
{
    const bool bEeprom = step.eCommand == ECliCommand::EEPROM;
    const std::string strWhat = CommandText(session, step, true);
    const CCliOptions& options = session.Options();

    // A corrupt image must not get half-way into the board: check it whole first.
    CCheckedFile file;
    CHexRecordCheck check;
    std::string strProblem;
    switch (file.Open(step.strFile, check, strProblem)) {
    case ECheckResult::INTERRUPTED: return session.FailInterrupted(strWhat, "while the file was checked", false);
    case ECheckResult::UNREADABLE: return session.Fail(CLI_EXIT_HEX_FILE, strWhat, "the file " + strProblem, false);
    case ECheckResult::CHECKED: break;
    }
    PrintFindings(step.strFile, check, !options.m_bQuiet);
    if (check.ErrorCount() > 0) {
        if (!options.m_bForce) {
            return session.Fail(CLI_EXIT_HEX_FILE, strWhat,
                                FaultSummary(check) + "; nothing sent (--force sends it all the same)", false);
        }
        session.Info(CommandText(session, step, false) + ": " + FaultSummary(check) +
                     "; sent all the same (--force)");
    }

    SHostMark mark;
    if (int nExit = GiveCommand(session, strWhat, bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH,
                                FromUtf8(file.EnginePath()), mark))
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
    const ECliWait eWait = session.WaitFor([&] { return session.Host().CommandEnd(mark) != EHostEnd::RUNNING; },
                                           [&] { progress.Update(sample()); });
    const SProgressSample last = sample();
    progress.End(last);

    if (eWait != ECliWait::DONE) {
        const bool bStarted = last.nSent > 0 || last.strAction.rfind("- Programming", 0) == 0;
        return session.FailWait(eWait, strWhat,
                                bStarted ? "the board's answer to " + LinesText(last.nSent, last.nTotal)
                                         : std::string("the board's answer to the download start"));
    }
    if (session.Host().CommandEnd(mark) != EHostEnd::READY) {
        // An engine that recorded no cause: where it stopped tells what failed.
        const bool bAtFile = last.nSent == 0 && last.strAction.rfind("- Programming", 0) == 0;
        if (bAtFile)
            return session.FailEngine(strWhat, mark, CLI_EXIT_HEX_FILE,
                               "the file could not be opened for the download", step.strFile, file.EnginePath());
        if (last.nSent == 0)
            return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR,
                               "the board refused the download", step.strFile, file.EnginePath());
        return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR,
                           "the board reported an error at " + LinesText(last.nSent, last.nTotal), step.strFile,
                           file.EnginePath());
    }

    int nExit = CLI_EXIT_OK;
    const std::string strMissing = MissingProof(check, file, last.nSent, last.nTotal, nExit);
    if (!strMissing.empty())
        return session.FailEngine(strWhat, mark, nExit, strMissing, step.strFile, file.EnginePath());

    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.1f", last.dElapsed);
    session.Info(CommandText(session, step, false) + ": " + std::to_string(last.nSent) + " lines sent in " +
                 szSeconds + " s, " + ProgStatusText(programmer.GetStatus()));
    return CLI_EXIT_OK;
}
