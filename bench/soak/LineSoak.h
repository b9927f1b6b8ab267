// The production-line part of the soak: rounds nFrom to nTo-1, each a gang of
// simulated boards flashed by one quorvane-cli, some boards with a fault
// (checksum reply, silence, hang-up, a board that is off) and now and then
// Ctrl-C in the middle. Writes one line per round to pOut as it ends:
//   L <n> boards=4 faults=<k> interrupted=<0|1> exit=<e> expected=<e> passed=<p> good=<g> bad=<b>
//     records=<r> ms=<t> verdict=<ok|WRONG> why=<...>
// and flushes it. Every wait is bounded.
#pragma once

#include <cstdint>
#include <cstdio>

int RunLineSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut);
