// SIGINT, SIGTERM and SIGHUP: the handler only notes the first signal; the
// main thread's loops (every wait on the board, the reading of a file) look
// at it at least every 20 ms and shut the engine down in order (timer
// stopped, port closed and its exclusive flag cleared) before the tool exits
// with InterruptExitCode(). A second signal of the same kind ends the tool at
// once, for a shutdown that hangs; but not the repeats of a gone parent's
// death notice (PR_SET_PDEATHSIG, sent once for each thread of the parent as
// it ends), so that a board's process still closes its port and records its
// board.
#pragma once

#include <sys/types.h>

void InstallInterruptHandlers();
// For a parent of boards' processes (gang and station mode): a second signal
// does not end it at once, as that would leave its children running on their
// boards; its own way out is bounded (CliGangPool.h).
void InstallParentInterruptHandlers();
bool IsInterrupted();
// 128 + the signal's number (CliSignalExit): 129 for SIGHUP, 130 for SIGINT,
// 143 for SIGTERM; 0 before any signal.
int InterruptExitCode();
// The signal noted, to stop a gang's boards with the same (SIGTERM before any).
int InterruptSignal();
// "interrupted (SIGTERM)"
const char* InterruptText();
