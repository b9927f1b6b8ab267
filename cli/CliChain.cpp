#include "CliChain.h"

#include <cstring>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"

namespace {

int RunStep(CCliSession& session, const SCliStep& step)
{
    switch (step.eCommand) {
    case ECliCommand::RESET: return RunReset(session);
    case ECliCommand::CONNECT: return RunConnect(session);
    case ECliCommand::VERSION: return RunVersion(session);
    case ECliCommand::FLASH:
    case ECliCommand::EEPROM: return RunDownload(session, step);
    case ECliCommand::START: return RunStart(session);
    case ECliCommand::CHECK: return RunCheck(session, step);
    }
    return CLI_EXIT_USAGE;
}

}  // namespace

int RunCliChain(const CCliOptions& options)
{
    int nExit = CLI_EXIT_OK;
    // The session ends (timer stopped, port closed, no thread left) before the exit code is given back.
    CCliSession session(options);
    for (const SCliStep& step : options.m_steps) {
        nExit = RunStep(session, step);
        // Data that did not reach standard output is a failure of the command that wrote it.
        if (nExit == CLI_EXIT_OK && OutputErrno() != 0) {
            nExit = session.Fail(CLI_EXIT_OUTPUT, CommandText(session, step, false),
                                 std::string("standard output cannot be written (") + std::strerror(OutputErrno()) +
                                     ")",
                                 false);
        }
        if (nExit != CLI_EXIT_OK)
            break;
        if (IsInterrupted()) {
            nExit = session.FailInterrupted(CommandText(session, step, false), "");
            break;
        }
    }
    return nExit;
}
