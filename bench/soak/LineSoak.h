// The production-line part of the soak: rounds nFrom to nTo-1, each a gang of
// simulated boards flashed by one quorvane-cli, some boards with a fault
// (checksum reply, silence, hang-up, a board that is off), now and then
// Ctrl-C in the middle, and now and then the results file on a disk with
// little room (a small file system of its own, or a file size limit where
// the soak may not mount one): from too little for the gang's records, which
// must refuse it before any board begins, to plenty. Every board's simulator
// keeps what it received: the boards flashed ("fF" came) are counted against
// the records, which must match in every round (no board flashed without its
// record, none recorded twice). Writes one line per round to pOut as it ends:
//   L <n> boards=4 faults=<k> interrupted=<0|1> disk=<KB|0> refused=<0|1> exit=<e> expected=<e>
//     passed=<p> good=<g> bad=<b> records=<r> flashed=<f> flashed_recorded=<f> ms=<t>
//     verdict=<ok|WRONG> why=<...>
// and flushes it. Every wait is bounded.
#pragma once

#include <cstdint>
#include <cstdio>

int RunLineSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut);
