// SIGINT, SIGTERM and SIGHUP: the handler only notes the first signal; the
// main thread's loops (every wait on the board, the reading of a file) look
// at it at least every 20 ms and shut the engine down in order (timer
// stopped, port closed and its exclusive flag cleared) before the tool exits
// with InterruptExitCode(). A second signal of the same kind ends the tool at
// once, for a shutdown that hangs.
#pragma once

void InstallInterruptHandlers();
bool IsInterrupted();
// 129 for SIGHUP, 130 for SIGINT and SIGTERM; 0 before any signal.
int InterruptExitCode();
// "interrupted (SIGTERM)"
const char* InterruptText();
