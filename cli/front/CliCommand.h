// What every room knows of a command of quorvane-cli: its word, what follows
// it, what it does with the board, and its text in --help. The program's
// table of them, each with its runner, stands above the rooms
// (CliCommandTable.cpp): the option parser and --help are given its commands,
// a step points at its own, and no room needs the table itself. Pure data.
#pragma once

#include <vector>

// What follows the command word on the command line.
enum class ECliArgument {
    NONE,
    FILE,  // the next word is the command's file, whatever it looks like
};

struct SCliCommand {
    const char* szName = "";  // the word as typed; the command's name in messages, events and records
    ECliArgument eArgument = ECliArgument::NONE;
    bool bTalksToBoard = false;  // opens the port; the only kind gang and station mode take
    bool bSendsFile = false;     // downloads its file: refused when faulty (unless --force); a record's image
    bool bUsesUnit = false;      // its start event names the unit of the reset frame
    bool bStandsAlone = false;   // alone on its command line, run without a board or an engine
    const char* szHelp = "";     // its lines in --help, "\n" between them, without the word
};

// The commands, in the order --help lists them.
using CliCommandList = std::vector<const SCliCommand*>;
