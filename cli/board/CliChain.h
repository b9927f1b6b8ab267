// The commands of one command line, run in order on one engine, stopping at
// the first that fails. Main thread only; the interrupt handlers (CliSignals.h)
// are the caller's to install. Returns the exit code; every failure has
// printed its one line on standard error.
#pragma once

#include "CliOptions.h"

class CCliSession;
struct SChainFile;

// One step on the session: the exit code, after the failure line when it
// failed. pFile is the step's file, opened and checked before the first step
// ran; null for a command that takes none.
using BoardRun = int(CCliSession& session, const SCliStep& step, SChainFile* pFile);

// runStep runs each step: the command table's runner for its command.
int RunBoardChain(const CCliOptions& options, BoardRun* runStep);
