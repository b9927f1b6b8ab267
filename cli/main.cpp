// quorvane-cli: the command-line programmer. Makes the standard descriptors
// safe, parses the command line, and runs the commands in order on one engine
// (or, for several boards, one process a board: GangRun.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CliCauses.h"
#include "CliChain.h"
#include "CliEvents.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "CmdResults.h"
#include "GangRun.h"
#include "ShownText.h"
#include "StationRun.h"
#include "StdDescriptors.h"

#ifndef QV_VERSION
#define QV_VERSION "?"
#endif

namespace {

// Text for standard output that cannot be written is a failure.
int WriteAndExit(const std::string& strText)
{
    if (WriteOutput(strText))
        return CLI_EXIT_OK;
    std::fprintf(stderr, "quorvane-cli: standard output cannot be written (%s)\n", std::strerror(OutputErrno()));
    return CLI_EXIT_OUTPUT;
}

std::string CommandLine(int argc, char** argv)
{
    std::string strLine;
    for (int i = 0; i < argc; ++i)
        strLine += (i ? " " : "") + std::string(argv[i]);
    return strLine;
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: with 0, 1 or 2 closed, the port would take that number
    // and the tool's own messages would go to the board.
    if (!MakeStandardDescriptorsSafe())
        return CLI_EXIT_OUTPUT;
    InstallInterruptHandlers();

    CCliOptions options;
    ApplyPortFromEnvironment(std::getenv("QUORVANE_PORT"), options);
    std::string strError;
    switch (ParseCliOptions(argc, argv, options, strError)) {
    case ECliParse::HELP:
        return WriteAndExit(CliUsageText());
    case ECliParse::VERSION:
        return WriteAndExit(std::string("quorvane-cli ") + QV_VERSION + "\n");
    case ECliParse::FAILED: {
        // A value as it was given, whatever its bytes (ShownText.h).
        const std::string strShown = ShownText(strError);
        std::fprintf(stderr, "quorvane-cli: %s; try 'quorvane-cli --help'\n", strShown.c_str());
        const CCliEvents events(CliWantsJson(argc, argv));
        events.Session(QV_VERSION);
        events.Result(CLI_EXIT_USAGE, CLI_CAUSE_USAGE, strShown, 0);
        return CLI_EXIT_USAGE;
    }
    case ECliParse::RUN:
        break;
    }
    // results stands alone (ParseCliOptions): no board, no engine.
    if (options.m_steps.front().eCommand == ECliCommand::RESULTS)
        return RunResultsSummary(options.m_steps.front().strFile, options.m_bJson);
    options.m_strCommandLine = CommandLine(argc, argv);
    // Several boards: a process for each, this program again for one port.
    if (options.m_bStation)
        return RunStation(options);
    if (CliIsGang(options))
        return RunGang(options);
    return RunCliChain(options);
}
