// The dialog part of the soak: the operator dialog started and ended nCount
// times in a row in this process (offscreen), each time on a fresh simulated
// board, with clicks on its buttons and the end (Exit, Escape, the close box)
// at random moments: before the port is set up, while it connects, in the
// middle of a download, in a pause, inside the "Reset + Con" loop.
//
// Runs in a worker process on the thread that made the QApplication. Writes
// one line per start to pOut as the dialog has ended and been destroyed:
//   W <n> exit-at=<ms> via=<how> clicks=<...> state=<s> status=<s> image=<good|BAD|-> close-ms=<t>
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

int RunDialogSoak(int nFrom, int nTo, std::uint32_t nSeed, const std::string& strBinDir, std::FILE* pOut);
