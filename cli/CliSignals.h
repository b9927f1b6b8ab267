// Ctrl-C and SIGTERM: the handler only raises a flag; the main thread's wait
// loops look at it at least every 20 ms and shut the engine down in order
// (timer stopped, port closed) before the tool exits with 130. A second signal
// ends the tool at once, for a shutdown that hangs.
#pragma once

void InstallInterruptHandlers();
bool IsInterrupted();
