// The measurements of the benchmark, each one run or a pair of runs that adds
// its figures to the report (and its details to the JSON). Each gives false
// when a run failed or its result was not what the run needs. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "BenchReport.h"
#include "BenchScenario.h"

struct SBenchOptions {
    std::string strJson = "bench-results.json";
    std::string strWork;
    bool bQuick = false;
    bool bFullMemory = false;
    std::string strOnly;
    // Sizes, set from the two switches.
    int nPacedLines = 4000;
    int nUnpacedLines = 4000;
    int nTickRepeats = 10;
    int nIdleMs = 20000;
    int nSmallLines = 100;
    int nLargeLines = 1000000;
    int nLargeWindowMs = 100000;
    int nGangLines = 2000;
    int nStationRounds = 5;
};

bool TickAccuracy(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report);
bool IdleCpu(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report);
// bReplyDriven: the engine's reply-driven mode; otherwise each line on the tick after its reply.
bool PacedDownload(const SBenchOptions& options, int nRecordBytes, bool bReplyDriven, double dGoalRatio,
                   CBenchReport& report);
bool UnpacedDownload(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report);
bool Memory(const SBenchOptions& options, CBenchReport& report);
// The production line: a gang of boards, one faulty among them, and a station.
bool GangDownload(const SBenchOptions& options, CBenchReport& report);
bool StationRounds(const SBenchOptions& options, CBenchReport& report);

// Shared by the measurements.
void Progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
SFigure Figure(const std::string& strName, double dValue, const std::string& strUnit, double dLimit,
               const std::string& strLimit, const std::string& strGoal, bool bHasGoal, bool bMet);
double CpuPercent(std::int64_t nCpuNs, std::int64_t nWallNs);
// Notes the failure of a run in the report; false.
bool Fail(CBenchReport& report, const std::string& strWhat, const SScenarioResult& result);

// The front end's CPU against the bare thread's, window by window between
// the checkpoints both took together, and over the whole phase.
struct SCpuFigures {
    double dFront = 0;
    double dBare = 0;
    SStats ratios;
};
SCpuFigures CpuFigures(const SScenarioResult& result, const std::string& strPhase);
void AddCpuFigures(CBenchReport& report, const std::string& strName, const SCpuFigures& f, double dGoal,
                   CJsonObject& details, const std::string& strThreads);
