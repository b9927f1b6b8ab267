// The commands of one command line, run in order on one engine, stopping at
// the first that fails. Main thread only; the interrupt handlers (CliSignals.h)
// are the caller's to install. Returns the exit code; every failure has
// printed its one line on standard error.
#pragma once

#include "CliOptions.h"

int RunCliChain(const CCliOptions& options);
