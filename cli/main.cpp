// quorvane-cli: the command-line programmer. Makes the standard descriptors
// safe, parses the command line, and runs the commands in order on one engine
// (or, for several boards, one process a board: GangRun.h). The system's entry
// point (MainPosix.cpp, MainWin32.cpp) hands it the arguments as UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "BoardSelfRecord.h"
#include "CliCauses.h"
#include "CliCommandTable.h"
#include "CliMain.h"
#include "CliEvents.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "GangRun.h"
#include "QvVersion.h"
#include "ShownText.h"
#include "StationRun.h"
#include "StdDescriptors.h"
#include "SystemFacts.h"

namespace {

// Text for standard output that cannot be written is a failure.
int WriteAndExit(const std::string& strText)
{
    if (WriteOutput(strText))
        return CLI_EXIT_OK;
    WriteMessage("quorvane-cli: standard output cannot be written (" + OutputProblem() + ")\n");
    return CLI_EXIT_OUTPUT;
}

std::string CommandLine(int argc, char** argv)
{
    std::string strLine;
    for (int i = 0; i < argc; ++i)
        strLine += (i ? " " : "") + std::string(argv[i]);
    return strLine;
}

int Run(int argc, char** argv)
{
    // First of all: with 0, 1 or 2 closed, the port would take that number
    // and the tool's own messages would go to the board.
    if (!MakeStandardDescriptorsSafe())
        return CLI_EXIT_OUTPUT;
    InstallInterruptHandlers();

    CCliOptions options;
    const std::optional<std::string> port = EnvironmentText("QUORVANE_PORT");
    ApplyPortFromEnvironment(port ? port->c_str() : nullptr, options);
    std::string strError;
    switch (ParseCliOptions(argc, argv, options, strError)) {
    case ECliParse::HELP:
        return WriteAndExit(CliUsageText());
    case ECliParse::VERSION:
        return WriteAndExit(std::string("quorvane-cli ") + QV_VERSION + "\n");
    case ECliParse::FAILED: {
        // A value as it was given, whatever its bytes (ShownText.h).
        const std::string strShown = ShownText(strError);
        WriteMessage("quorvane-cli: " + strShown + "; try 'quorvane-cli --help'\n");
        const CCliEvents events(CliWantsJson(argc, argv));
        events.Session(QV_VERSION);
        events.Result(CLI_EXIT_USAGE, CLI_CAUSE_USAGE, strShown, 0);
        return CLI_EXIT_USAGE;
    }
    case ECliParse::RUN:
        break;
    }
    // results stands alone (ParseCliCommandLine): no board, no engine.
    if (options.m_steps.front().pCommand->bStandsAlone)
        return RunAloneCommand(options);
    options.m_strCommandLine = CommandLine(argc, argv);
    // Several boards: a process for each, this program again for one port.
    if (options.m_bStation)
        return RunStation(options);
    if (CliIsGang(options))
        return RunGang(options);
    // A board's own process of a gang or station: its board recorded here if the parent is gone.
    if (!options.m_strBoardRecord.empty()) {
        CBoardSelfRecord selfRecord(options);
        const int nExit = RunCliChain(options);
        return selfRecord.End(nExit) || nExit != CLI_EXIT_OK ? nExit : CLI_EXIT_OUTPUT;
    }
    return RunCliChain(options);
}

}  // namespace

int CliMain(int argc, char** argv)
{
    // What is still on its way to standard output and error goes out now,
    // with the port long released; a reader that takes nothing cannot hold
    // the end for longer than a stall.
    return FinishOutput(Run(argc, argv));
}
