#include "CliChain.h"

#include <memory>
#include <unistd.h>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "QvVersion.h"
#include "ShownText.h"

namespace {

using ChainFiles = std::vector<std::unique_ptr<SChainFile>>;

void BeginStep(CCliSession& session, int nStep, const SCliStep& step)
{
    session.BeginStep(nStep, CommandText(session, step, step.pCommand->bTalksToBoard));
    CJsonObject event = session.Events().Begin("start");
    event.Str("command", step.Name());
    if (!step.strFile.empty())
        event.Str("file", step.strFile);
    if (step.pCommand->bTalksToBoard)
        event.Str("port", session.PortText());
    if (step.pCommand->bUsesUnit)
        event.Int("unit", session.Options().m_nUnit);
    session.Events().Emit(event);
}

void EndStep(CCliSession& session, const SCliStep& step)
{
    const SCliOutcome& outcome = session.Outcome();
    CJsonObject event = session.Events().Begin("end");
    event.Str("command", step.Name()).Str("status", CCliEvents::StatusOf(outcome.nExit));
    event.Int("exit", outcome.nExit).Str("cause", outcome.strCause).Str("message", outcome.strMessage);
    if (outcome.cReply != 0)
        event.Bytes("reply", std::string(1, static_cast<char>(outcome.cReply & 0xFF)));
    if (outcome.nExit != CLI_EXIT_OK && outcome.nLine > 0)
        event.Int("line", outcome.nLine);
    event.Append(session.StepFacts());
    session.Events().Emit(event);
    session.Events().SetStep(0);
}

// Every file of the command line, opened and checked before anything goes
// to the board: a file that cannot be read, and a download's file with a
// faulty record, end the run here, in the name of the step they belong to.
int CheckFiles(CCliSession& session, const std::vector<SCliStep>& steps, ChainFiles& files, int& nSteps)
{
    files.resize(steps.size());
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const SCliStep& step = steps[n];
        if (step.strFile.empty())
            continue;
        files[n] = std::make_unique<SChainFile>();
        SChainFile& file = *files[n];
        file.eResult = file.file.Open(step.strFile, file.check, file.strProblem, IsInterrupted);
        const bool bDownload = step.pCommand->bSendsFile;
        const bool bFaulty = bDownload && file.eResult == ECheckResult::CHECKED && file.check.ErrorCount() > 0 &&
                             !session.Options().m_bForce;
        if (file.eResult == ECheckResult::CHECKED && !bFaulty)
            continue;

        nSteps = static_cast<int>(n) + 1;
        BeginStep(session, nSteps, step);
        const std::string strWhat = CommandText(session, step, bDownload);
        int nExit = CLI_EXIT_HEX_FILE;
        switch (file.eResult) {
        case ECheckResult::INTERRUPTED:
            nExit = session.FailInterrupted(strWhat, bDownload ? "while the file was checked" : "while the file was read",
                                            false);
            break;
        case ECheckResult::UNREADABLE:
            session.Fail(CLI_EXIT_HEX_FILE, CLI_CAUSE_FILE, strWhat, "the file " + file.strProblem, false);
            break;
        case ECheckResult::CHECKED:
            PrintFindings(session, step.strFile, file.check, !session.Options().m_bQuiet);
            RefuseFaultyFile(session, step, file);
            break;
        }
        EndStep(session, step);
        return nExit;
    }
    return CLI_EXIT_OK;
}

int RunSteps(CCliSession& session, const std::vector<SCliStep>& steps, BoardRun* runStep, int& nSteps)
{
    ChainFiles files;
    if (const int nExit = CheckFiles(session, steps, files, nSteps))
        return nExit;
    // Events that cannot be written must not let the board be programmed unseen.
    if (OutputFailed()) {
        return session.Fail(CLI_EXIT_OUTPUT, CLI_CAUSE_OUTPUT, "--json",
                            "standard output cannot be written (" + OutputProblem() + ")", false);
    }

    int nExit = CLI_EXIT_OK;
    for (std::size_t n = 0; n < steps.size() && nExit == CLI_EXIT_OK; ++n) {
        const SCliStep& step = steps[n];
        nSteps = static_cast<int>(n) + 1;
        BeginStep(session, nSteps, step);
        // The device behind "auto" is known before the step names its port.
        if (step.pCommand->bTalksToBoard)
            nExit = session.ResolvePort(CommandText(session, step, true));
        if (nExit == CLI_EXIT_OK)
            nExit = runStep(session, step, files[n].get());
        // Data that did not reach standard output is a failure of the command that wrote it.
        if (nExit == CLI_EXIT_OK && OutputFailed()) {
            nExit = session.Fail(CLI_EXIT_OUTPUT, CLI_CAUSE_OUTPUT, CommandText(session, step, false),
                                 "standard output cannot be written (" + OutputProblem() + ")", false);
        }
        if (nExit == CLI_EXIT_OK && IsInterrupted())
            nExit = session.FailInterrupted(CommandText(session, step, false), "");
        EndStep(session, step);
    }
    return nExit;
}

}  // namespace

int RunBoardChain(const CCliOptions& options, BoardRun* runStep)
{
    CCliEvents events(options.m_bJson);
    events.Session(QV_VERSION);

    int nLogFd = -1;
    if (!options.m_strLogFile.empty()) {
        std::string strError;
        nLogFd = CCliTraffic::OpenLog(options.m_strLogFile, strError);
        if (nLogFd < 0) {
            const std::string strMessage = "--log " + ShownText(options.m_strLogFile) + ": the file " + strError;
            WriteMessage("quorvane-cli: " + strMessage + "\n");
            events.Result(CLI_EXIT_USAGE, CLI_CAUSE_LOG_FILE, strMessage, 0);
            return CLI_EXIT_USAGE;
        }
    }

    int nSteps = 0;
    int nExit = CLI_EXIT_OK;
    SCliOutcome outcome;
    {
        // The session ends (timer stopped, port closed, no thread left) before the result is given.
        CCliSession session(options, events, nLogFd);
        session.Traffic().Push("begin", std::string("quorvane-cli ") + QV_VERSION + ", pid " +
                                            std::to_string(getpid()) +
                                            (options.m_strCommandLine.empty() ? "" : ": " + ShownText(options.m_strCommandLine)));
        nExit = RunSteps(session, options.m_steps, runStep, nSteps);
        outcome = session.Outcome();
        session.Traffic().Push("result", "exit " + std::to_string(nExit) + ", cause " + outcome.strCause +
                                             (outcome.strMessage.empty() ? "" : ": " + outcome.strMessage));
        session.Flush();
    }
    events.Result(nExit, outcome.strCause, outcome.strMessage, nSteps);
    return nExit;
}
