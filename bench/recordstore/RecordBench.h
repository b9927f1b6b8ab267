// The record store's benchmark: what its measures share. Each measure runs
// against the benchmark's own server (CPgTestServer) in a database of its
// own and adds rows to the table printed at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "PgTestKit.h"

struct SBenchRow {
    std::string strFigure;
    std::string strMeasured;
    std::string strGoal;
    bool bMet = true;
};

struct SBenchContext {
    CPgTestServer* pServer = nullptr;
    std::string strSelf;     // this program, for the station processes
    std::string strWorkDir;  // spools and the report
    int nOutageSeconds = 60;
    std::vector<SBenchRow> rows;
};

using BenchClock = std::chrono::steady_clock;

double Ms(BenchClock::duration duration);
// The p-th percentile (0..100) of the values, nearest rank.
double Percentile(std::vector<double> values, double dPercent);
std::string Fixed(double dValue, int nDecimals);

// The station process of the "stations" measure (the benchmark run as a child).
int StationMain(int argc, char** argv);

bool MeasureStations(SBenchContext& context);
bool MeasureMillion(SBenchContext& context);
// The questions' times against a database that holds records already.
bool MeasureQuestions(SBenchContext& context, const std::string& strUri);
bool MeasureOutage(SBenchContext& context);
