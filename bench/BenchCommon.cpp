// What the measurements share: progress lines, figures, CPU shares.
#include <cstdarg>
#include <cstdio>

#include "BenchMeasures.h"

void Progress(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("bench: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

SFigure Figure(const std::string& strName, double dValue, const std::string& strUnit, double dLimit,
               const std::string& strLimit, const std::string& strGoal, bool bHasGoal, bool bMet)
{
    SFigure f;
    f.strName = strName;
    f.dValue = dValue;
    f.strUnit = strUnit;
    f.dLimit = dLimit;
    f.strLimit = strLimit;
    // A limit of 0 gives the ratio 0 instead of a division by zero.
    f.dRatio = dLimit != 0 ? dValue / dLimit : 0;
    f.strGoal = strGoal;
    // bMet counts only when there is a goal; without one the figure is neither met nor missed.
    f.eGoal = !bHasGoal ? EGoal::NONE : (bMet ? EGoal::MET : EGoal::MISSED);
    return f;
}

// 100 stands for one core fully used, so several threads can exceed it. 5,000,000 ns of CPU in
// 1,000,000,000 ns give 0.5; an empty or negative wall time gives 0.
double CpuPercent(std::int64_t nCpuNs, std::int64_t nWallNs) { return nWallNs > 0 ? 100.0 * nCpuNs / nWallNs : 0; }

SCpuFigures CpuFigures(const SScenarioResult& result, const std::string& strPhase)
{
    SCpuFigures f;
    const SScenarioResult::SPhase* pPhase = result.Phase(strPhase);
    if (pPhase)
        f.dFront = CpuPercent(pPhase->nCpuNs, pPhase->nWallNs);
    f.dBare = CpuPercent(result.nBareCpuNs, result.nBareWallNs);
    std::vector<double> ratios;
    // The points hold running totals, so each window is the difference of two neighbours. Fewer
    // than two points give no ratio.
    for (std::size_t i = 1; i < result.cpuPoints.size(); ++i) {
        const auto& a = result.cpuPoints[i - 1];
        const auto& b = result.cpuPoints[i];
        const double dFront = CpuPercent(b.nCpuNs - a.nCpuNs, b.nWallNs - a.nWallNs);
        const double dBare = CpuPercent(b.nBareCpuNs - a.nBareCpuNs, b.nBareWallNs - a.nBareWallNs);
        // A window in which the bare thread shows no CPU time is left out, as its ratio would
        // divide by zero.
        if (dBare > 0)
            ratios.push_back(dFront / dBare);
    }
    f.ratios = Describe(ratios);
    return f;
}

// Reports two rows: the share over the whole phase, for information only, and the median window
// ratio, which alone is held against dGoal. The median keeps a single disturbed window from
// deciding the result.
void AddCpuFigures(CBenchReport& report, const std::string& strName, const SCpuFigures& f, double dGoal,
                   CJsonObject& details, const std::string& strThreads)
{
    char szGoal[32];
    std::snprintf(szGoal, sizeof szGoal, "<= %.1f", dGoal);
    report.Add(Figure(strName, f.dFront, "%", f.dBare, "bare 1 ms thread, same run", "(whole phase)", false, false));
    // Without any window there is nothing to judge, and the goal counts as missed.
    report.Add(Figure("  ratio to the bare thread, median of 1-s windows", f.ratios.dMedian(), "x", 1,
                      "bare 1 ms thread", szGoal, true, f.ratios.n > 0 && f.ratios.dMedian() <= dGoal));
    details.Add("front_end_cpu_percent", f.dFront)
        .Add("bare_tick_cpu_percent", f.dBare)
        .Add("ratio_whole_phase", f.dBare > 0 ? f.dFront / f.dBare : 0)
        .Add("ratio_per_1s_window", f.ratios)
        .AddText("thread_cpu_ns", strThreads);
}

// The result is false in every case, so a caller can report the error and give up in one return
// statement.
bool Fail(CBenchReport& report, const std::string& strWhat, const SScenarioResult& result)
{
    Progress("%s: %s", strWhat.c_str(), result.strError.c_str());
    report.Details().AddText(strWhat + "_error", result.strError);
    return false;
}
