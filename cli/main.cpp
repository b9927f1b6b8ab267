// quorvane-cli: the command-line programmer. Parses the command line, runs the
// commands in order on one engine, and stops at the first that fails.
#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliSignals.h"

#ifndef QV_VERSION
#define QV_VERSION "?"
#endif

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

int main(int argc, char** argv)
{
    CCliOptions options;
    std::string strError;
    switch (ParseCliOptions(argc, argv, options, strError)) {
    case ECliParse::HELP:
        std::fputs(CliUsageText(), stdout);
        return CLI_EXIT_OK;
    case ECliParse::VERSION:
        std::printf("quorvane-cli %s\n", QV_VERSION);
        return CLI_EXIT_OK;
    case ECliParse::FAILED:
        std::fprintf(stderr, "quorvane-cli: %s\nTry 'quorvane-cli --help'.\n", strError.c_str());
        return CLI_EXIT_USAGE;
    case ECliParse::RUN:
        break;
    }

    InstallInterruptHandlers();
    int nExit = CLI_EXIT_OK;
    {
        // The session ends (timer stopped, port closed, no thread left) before the exit code is given back.
        CCliSession session(options);
        for (const SCliStep& step : options.m_steps) {
            nExit = RunStep(session, step);
            if (nExit != CLI_EXIT_OK)
                break;
            if (IsInterrupted()) {
                nExit = session.Fail(CLI_EXIT_INTERRUPTED, CommandText(session, step, false), "interrupted");
                break;
            }
        }
    }
    return nExit;
}
