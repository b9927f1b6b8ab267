// flash FILE and eeprom FILE: the download of a file checked before the
// first command, with its progress, and the proof that the board has the
// whole file.

#include <chrono>
#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliProgress.h"
#include "Terminal.h"

namespace {

// --json progress: at most this often, so a fast line does not flood the reader.
constexpr double JSON_PROGRESS_SECONDS = 0.1;

EProgressOutput ChooseOutput(const CCliOptions& options)
{
    if (options.m_bJson || options.m_bQuiet || options.m_eProgress == EProgressForm::NONE)
        return EProgressOutput::NONE;
    // The traffic scrolls by on standard error: a bar redrawn in its midst would only tear.
    if (options.m_bVerbose)
        return EProgressOutput::PLAIN;
    return IsTerminal(2) ? EProgressOutput::BAR : EProgressOutput::PLAIN;
}

std::string LinesText(int nLine, int nTotal)
{
    return "line " + std::to_string(nLine) + " of " + std::to_string(nTotal);
}

// Why a download that the engine ended in "Ready" does not prove that the
// board has the whole file; empty when it does. The engine's word is checked
// against this tool's own reading of the file: every piece up to the end
// record went out (the "OK" came after the end record, not before it), and
// the engine counted the file as it was checked (it sent it only while it
// read as checked, see ExpectFileDigest).
std::string MissingProof(const CHexRecordCheck& check, int nSent, int nTotal, int& nExit, const char*& pszCause)
{
    nExit = CLI_EXIT_BOARD_ERROR;
    pszCause = CLI_CAUSE_INCOMPLETE;
    const int nEnd = check.EndRecordPiece();
    if (nEnd == 0)
        return "the board said \"OK\" after " + LinesText(nSent, nTotal) +
               ", but the file has no end record: nothing proves that the board has the whole image";
    if (nSent != nEnd)
        return "the board said \"OK\" after " + LinesText(nSent, nTotal) + ", before the end record (line " +
               std::to_string(nEnd) + ") went out: its image is incomplete";
    nExit = CLI_EXIT_HEX_FILE;
    pszCause = CLI_CAUSE_FILE_CHANGED;
    if (nTotal != check.SendablePieceCount())
        return "the file changed after it was checked (" + std::to_string(check.SendablePieceCount()) +
               " lines checked, " + std::to_string(nTotal) + " counted by the download): what the board has is not "
               "the file that was checked";
    nExit = CLI_EXIT_OK;
    pszCause = CLI_CAUSE_NONE;
    return std::string();
}

void EmitProgress(CCliSession& session, const SProgressSample& s)
{
    CJsonObject event = session.Events().Begin("progress");
    event.Str("command", s.strCommand).Str("file", s.strFile).Int("lines_sent", s.nSent);
    event.Int("lines_total", s.nTotal).Int("percent", s.nPercent).Seconds("elapsed", s.dElapsed);
    session.Events().Emit(event);
}

}  // namespace

int RefuseFaultyFile(CCliSession& session, const SCliStep& step, const SChainFile& file)
{
    if (file.check.ErrorCount() == 0)
        return CLI_EXIT_OK;
    // A record out of place is refused by the download itself: no --force sends it.
    const char* pszHint = file.check.DisplacedRecordCount() > 0 ? "" : " (--force sends it all the same)";
    if (!session.Options().m_bForce) {
        return session.Fail(CLI_EXIT_HEX_FILE, CLI_CAUSE_FILE_CHECK, CommandText(session, step, true),
                            FaultSummary(file.check) + "; nothing sent" + pszHint, false);
    }
    session.Info(CommandText(session, step, false) + ": " + FaultSummary(file.check) + "; sent all the same (--force)");
    return CLI_EXIT_OK;
}

int RunDownload(CCliSession& session, const SCliStep& step, SChainFile& chainFile, bool bEeprom)
{
    const std::string strWhat = CommandText(session, step, true);
    const CCliOptions& options = session.Options();
    const CCheckedFile& file = chainFile.file;
    const CHexRecordCheck& check = chainFile.check;

    PrintFindings(session, step.strFile, check, !options.m_bQuiet);
    if (const int nExit = RefuseFaultyFile(session, step, chainFile))
        return nExit;
    // Checked before the first command: the engine sends it only as it was checked.
    session.Programmer().ExpectFileDigest(file.Sha256());

    SHostMark mark;
    if (int nExit = GiveCommand(session, strWhat, bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH,
                                FromUtf8(file.EnginePath()), mark))
        return nExit;
    const CProgrammer& programmer = session.Programmer();
    const auto started = std::chrono::steady_clock::now();

    CCliProgress progress(ChooseOutput(options));
    // The transfer has begun (its entry step has run; a failure from then on
    // is one in the transfer), seen in the states the engine passes.
    bool bBegun = false;
    bool bCounting = false;  // the engine's line counters are this transfer's
    auto sample = [&] {
        bBegun = bBegun || ProgTransferUnderWay(programmer.GetState());
        bCounting = bCounting || bBegun;
        SProgressSample s;
        s.strCommand = step.Name();
        s.strFile = step.strFile;
        if (bCounting) {
            s.nSent = programmer.GetLinesSent();
            s.nTotal = programmer.GetLinesTotal();
            s.nPercent = programmer.GetProgressPercent();
        }
        s.strStatus = ProgStatusText(programmer.GetStatus());
        s.strAction = ToUtf8(programmer.GetActionText());
        s.dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return s;
    };
    const auto running = [&] { return session.Host().CommandEnd(mark) == EHostEnd::RUNNING; };
    // The engine has had a tenth of a second with this command before the
    // first event, so that no event shows the figures of the one before.
    double dLastEvent = 0.0;
    progress.Update(sample());
    const ECliWait eWait = session.WaitFor([&] { return !running(); }, [&] {
        const SProgressSample s = sample();
        progress.Update(s);
        if (session.Events().IsOn() && running() && s.dElapsed - dLastEvent >= JSON_PROGRESS_SECONDS) {
            EmitProgress(session, s);
            dLastEvent = s.dElapsed;
        }
    });
    // A transfer too short to be seen under way counted its lines all the same.
    const SProgFailure failure = programmer.GetLastFailure();
    bBegun = bBegun || (failure.nSerial != mark.nFailure && ProgInTransfer(failure.eState));
    bCounting = bCounting || bBegun || session.Host().CommandEnd(mark) == EHostEnd::READY;
    const SProgressSample last = sample();
    progress.End(last);
    session.StepFacts().Int("lines_sent", last.nSent).Int("lines_total", last.nTotal);
    session.StepFacts().Seconds("elapsed", last.dElapsed);

    if (eWait != ECliWait::DONE) {
        const bool bStarted = last.nSent > 0 || bBegun;
        return session.FailWait(eWait, strWhat,
                                bStarted ? "the board's answer to " + LinesText(last.nSent, last.nTotal)
                                         : std::string("the board's answer to the download start"));
    }
    if (session.Host().CommandEnd(mark) != EHostEnd::READY) {
        // An engine that recorded no cause: where it stopped tells what failed.
        const bool bAtFile = last.nSent == 0 && bBegun;
        if (bAtFile)
            return session.FailEngine(strWhat, mark, CLI_EXIT_HEX_FILE, CLI_CAUSE_FILE,
                                      "the file could not be opened for the download", step.strFile,
                                      file.EnginePath());
        if (last.nSent == 0)
            return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR, CLI_CAUSE_FAILED,
                                      "the board refused the download", step.strFile, file.EnginePath());
        return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR, CLI_CAUSE_FAILED,
                                  "the board reported an error at " + LinesText(last.nSent, last.nTotal),
                                  step.strFile, file.EnginePath());
    }

    int nExit = CLI_EXIT_OK;
    const char* pszCause = CLI_CAUSE_NONE;
    const std::string strMissing = MissingProof(check, last.nSent, last.nTotal, nExit, pszCause);
    if (!strMissing.empty())
        return session.FailEngine(strWhat, mark, nExit, pszCause, strMissing, step.strFile, file.EnginePath());

    // For a record of which image this board got: the digest of the text that
    // was checked, which is what the engine sent.
    if (session.Events().IsOn())
        session.StepFacts().Int("image_size", file.Size()).Str("image_sha256", file.Sha256());

    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.1f", last.dElapsed);
    session.Info(CommandText(session, step, false) + ": " + std::to_string(last.nSent) + " lines sent in " +
                 szSeconds + " s, " + ProgStatusText(programmer.GetStatus()));
    return CLI_EXIT_OK;
}

int RunFlash(CCliSession& session, const SCliStep& step, SChainFile* pFile)
{
    return RunDownload(session, step, *pFile, false);
}

int RunEeprom(CCliSession& session, const SCliStep& step, SChainFile* pFile)
{
    return RunDownload(session, step, *pFile, true);
}
