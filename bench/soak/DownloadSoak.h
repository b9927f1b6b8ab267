// The download part of the soak: one programmer, one port, downloads nFrom to
// nTo-1 in a row, each against a fresh simulated board with the faults that
// DrawSoakPlan gives for its number, in the engine's two paces in turn; the line runs through a fault relay, so
// the board is swapped while the programmer keeps its port.
//
// Runs in a worker process on its own thread, which is the programmer's GUI
// thread. Writes one line per download to pOut as it ends:
//   D <n> pace=<reply|tick> expected=<end> got=<end> image=<good|BAD|-> ms=<t> rx=<max> faults=<...>
// and flushes it, so that the supervising process keeps the count if this one
// dies. Every wait is bounded.
#pragma once

#include <cstdint>
#include <cstdio>

int RunDownloadSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut);
