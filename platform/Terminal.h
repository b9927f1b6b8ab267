// Whether a descriptor is a terminal (a console on Windows) and how large it
// is, for a progress bar that fits its line and a live view that fits its
// screen. A terminal's size changes with its window: ask again before each
// drawing. Any thread; nothing blocks.
#pragma once

// True for a terminal or console; not for a file, a pipe or the null device.
bool IsTerminal(int nFd);
// Its columns and rows, or 0 where nFd is no terminal or does not say.
int TerminalColumns(int nFd);
int TerminalRows(int nFd);
