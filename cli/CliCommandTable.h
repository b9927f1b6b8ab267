// The command table of quorvane-cli: one row a command, with its word, its
// argument, what it does with the board, its text in --help and its runner.
// The option parser, --help (and from it the bash completion's word list,
// made by the build) and the chain are driven from it. A new command is a
// file of its own in the room it belongs to (board/Cmd*.cpp, or line/ for
// one that stands alone) and a row in CliCommandTable.cpp, with the README.
//
// This stands above the rooms: it knows the runners of both, no room knows it.
#pragma once

#include <string>

#include "CliOptions.h"

// Every command, in the order of the table (and of --help).
const CliCommandList& CliCommands();

// The command line against the table's commands (ParseCliCommandLine).
ECliParse ParseCliOptions(int argc, const char* const* argv, CCliOptions& options, std::string& strError);

// The text of --help.
std::string CliUsageText();

// The single-board chain of options.m_steps, each step run by its command's
// runner (RunBoardChain). Main thread only; the interrupt handlers are the
// caller's to install.
int RunCliChain(const CCliOptions& options);

// A command line whose command stands alone (results): its runner, without a
// board or an engine. Main thread only.
int RunAloneCommand(const CCliOptions& options);
