// quorvane-cli: the command-line programmer. Makes the standard descriptors
// safe, parses the command line, and runs the commands in order on one engine.
#include <cstdio>
#include <cstring>

#include "CliChain.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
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

}  // namespace

int main(int argc, char** argv)
{
    // First of all: with 0, 1 or 2 closed, the port would take that number
    // and the tool's own messages would go to the board.
    if (!MakeStandardDescriptorsSafe())
        return CLI_EXIT_OUTPUT;
    InstallInterruptHandlers();

    CCliOptions options;
    std::string strError;
    switch (ParseCliOptions(argc, argv, options, strError)) {
    case ECliParse::HELP:
        return WriteAndExit(CliUsageText());
    case ECliParse::VERSION:
        return WriteAndExit(std::string("quorvane-cli ") + QV_VERSION + "\n");
    case ECliParse::FAILED:
        std::fprintf(stderr, "quorvane-cli: %s\nTry 'quorvane-cli --help'.\n", strError.c_str());
        return CLI_EXIT_USAGE;
    case ECliParse::RUN:
        break;
    }
    return RunCliChain(options);
}
