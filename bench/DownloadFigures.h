// The figures of one download read from the tapped line: lines per second
// against the wire limit, the overhead per line, the gap from each reply to
// the next line, and where that gap goes (into JSON details). Main thread.
#pragma once

#include <string>

#include "BenchReport.h"
#include "BenchScenario.h"
#include "WireTiming.h"

constexpr double BENCH_BAUD = 115200;
constexpr double BENCH_TICK_MS = 1;

struct SDownloadFigures {
    double dLinesPerS = 0;
    double dWireLinesPerS = 0;   // the same lines back to back on the wire
    double dOverheadMs = 0;      // per line, measured time minus wire time
    double dCeilingGapMs = 0;    // the gap at the ceiling: wire time rounded up to the tick, plus one tick
    SStats gap;                  // board side: a reply's last byte to the next line's first
    double dPathBudgetMs = 0;    // what the critical path may spend beyond the wire and keep the ceiling
    SStats path;                 // the sending tick to the reply read, beyond the wire time
    SStats engineShare;          // of that, the engine's own part
};

// bPaced: the board kept to the wire at 115200 baud, so times can be set against it.
bool MeasureDownload(const SScenarioResult& result, bool bPaced, SDownloadFigures& figures, std::string& strError,
                     CJsonObject& details);

double NsToMs(std::int64_t nNs);
