/*
 * Keeps the commands in one constant table and works from its rows: CliCommands hands out pointers
 * into them for the parser and the help text, and RowOf leads from a step's command pointer back
 * to the row that holds its runner. Control then goes through RunBoardChain, which gets RunStep as
 * its callback, or from RunAloneCommand straight to a runner. Rows are told apart by address, so a
 * copy of a command would not be found.
 */
#include "CliCommandTable.h"

#include "CliChain.h"
#include "CliExitCodes.h"

// The runners, each in its command's own file (board/Cmd*.cpp, line/CmdResults.cpp).
using AloneRun = int(const CCliOptions& options);
// A function type declares functions here, not pointers. A definition with other parameters would
// be a separate overload, and the name used in the table would stay unresolved at link time.
BoardRun RunReset, RunConnect, RunVersion, RunFlash, RunEeprom, RunStart, RunCheck, RunPorts;
AloneRun RunResults;

namespace {

struct SCommandRow {
    SCliCommand command;
    BoardRun* pOnBoard = nullptr;  // a step of the single-board chain
    AloneRun* pAlone = nullptr;    // alone on its command line
};

// A row runs one way: as a step on a board, or alone (which its command then says).
constexpr SCommandRow OnBoard(const SCliCommand& command, BoardRun* pRun)
{
    return {command, pRun, nullptr};
}

constexpr SCommandRow Alone(SCliCommand command, AloneRun* pRun)
{
    // The parameter is a copy, taken by value so that the flag can be set on it before it goes
    // into the row.
    command.bStandsAlone = true;
    return {command, nullptr, pRun};
}

// In the order of --help.
constexpr SCommandRow COMMAND_TABLE[] = {
    OnBoard({.szName = "reset", .bTalksToBoard = true, .bUsesUnit = true,
             .szHelp = "reset frame for the unit and connect request (up to 5 attempts),\n"
                       "then wait for the bootloader's prompt"},
            RunReset),
    OnBoard({.szName = "connect", .bTalksToBoard = true, .szHelp = "connect request, then wait for the prompt"},
            RunConnect),
    OnBoard({.szName = "version", .bTalksToBoard = true,
             .szHelp = "print the bootloader's version text on standard output"},
            RunVersion),
    OnBoard({.szName = "flash", .eArgument = ECliArgument::FILE, .bTalksToBoard = true, .bSendsFile = true,
             .szHelp = "download an Intel HEX file into the flash memory"},
            RunFlash),
    OnBoard({.szName = "eeprom", .eArgument = ECliArgument::FILE, .bTalksToBoard = true, .bSendsFile = true,
             .szHelp = "download an Intel HEX file into the EEPROM"},
            RunEeprom),
    OnBoard({.szName = "start", .bTalksToBoard = true,
             .szHelp = "start the application and wait for it to announce itself"},
            RunStart),
    OnBoard({.szName = "check", .eArgument = ECliArgument::FILE,
             .szHelp = "check every record of a HEX file as the download would read it"},
            RunCheck),
    OnBoard({.szName = "ports", .szHelp = "list the serial ports of this machine on standard output"}, RunPorts),
    Alone({.szName = "results", .eArgument = ECliArgument::FILE,
           .szHelp = "summarize the board records of a results file or a database:\n"
                     "boards, passed, yield, boards per hour, failed by cause,\n"
                     "interrupted, median and slowest time, boards per image; with\n"
                     "filters, groupings and an HTML report (see below); stands\n"
                     "alone on the command line"},
          RunResults),
};

const SCommandRow* RowOf(const SCliCommand& command)
{
    for (const SCommandRow& row : COMMAND_TABLE) {
        if (&row.command == &command)
            return &row;
    }
    return nullptr;
}

int RunStep(CCliSession& session, const SCliStep& step, SChainFile* pFile)
{
    const SCommandRow* pRow = RowOf(*step.pCommand);
    // A command that stands alone has a null pOnBoard, so as a step of a chain it gives the usage
    // code and its runner is not called.
    return pRow && pRow->pOnBoard ? pRow->pOnBoard(session, step, pFile) : CLI_EXIT_USAGE;
}

}  // namespace

const CliCommandList& CliCommands()
{
    // Filled on the first call and kept until the program ends, so callers may hold on to the
    // reference and its pointers.
    static const CliCommandList commands = [] {
        CliCommandList list;
        for (const SCommandRow& row : COMMAND_TABLE)
            list.push_back(&row.command);
        return list;
    }();
    return commands;
}

ECliParse ParseCliOptions(int argc, const char* const* argv, CCliOptions& options, std::string& strError)
{
    return ParseCliCommandLine(argc, argv, CliCommands(), options, strError);
}

std::string CliUsageText()
{
    return CliHelpText(CliCommands());
}

int RunCliChain(const CCliOptions& options)
{
    return RunBoardChain(options, RunStep);
}

int RunAloneCommand(const CCliOptions& options)
{
    // Looks at the first step only; the caller must pass options with at least one step, since
    // front() on an empty list is undefined.
    const SCommandRow* pRow = RowOf(*options.m_steps.front().pCommand);
    return pRow && pRow->pAlone ? pRow->pAlone(options) : CLI_EXIT_USAGE;
}
