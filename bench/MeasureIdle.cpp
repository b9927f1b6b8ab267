// CPU and wake-ups while the engine waits for a command, in either pace,
// beside the bare 1 ms thread.
#include "BenchMeasures.h"
#include "DownloadFigures.h"

// Runs one idle scenario and turns its phase and wake-up counts into figures. A figure over its
// limit is still reported and does not make the result false.
bool IdleCpu(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report)
{
    const char* pszPace = bReplyDriven ? "reply-driven" : "tick-paced";
    Progress("CPU while waiting for a command, %s, %d s ...", pszPace, options.nIdleMs / 1000);
    SScenario scenario;
    scenario.strName = bReplyDriven ? "idle_fast" : "idle";
    scenario.driveArgs = {"--connect", "--idle-ms", std::to_string(options.nIdleMs)};
    if (bReplyDriven)
        scenario.driveArgs.push_back("--reply-driven");
    scenario.strBarePhase = "idle";
    // The limit grows with the idle time: 10000 ms of idling gives 30 + 10 = 40 s for the whole
    // run.
    scenario.timeout = std::chrono::seconds(30 + options.nIdleMs / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    if (!result.bOk)
        return Fail(report, scenario.strName, result);
    const SScenarioResult::SPhase* pPhase = result.Phase("idle");
    const SScenarioResult::SWakes* pWakes = result.Wakes("idle");
    // The rates below divide by the wall time, so a missing phase or a zero length ends the
    // measurement here.
    if (!pPhase || !pWakes || pPhase->nWallNs <= 0)
        return false;
    CJsonObject details;
    details.Add("wall_ms", NsToMs(pPhase->nWallNs));
    const std::string strName = std::string("CPU, waiting for a command, ") + pszPace + ", % of a core";
    const SCpuFigures cpu = CpuFigures(result, "idle");
    if (bReplyDriven) {
        // Nothing is due: no tick to compare with, only the front's own refresh.
        report.Add(Figure(strName, cpu.dFront, "%", 0.1, "0.1 % of a core", "<= 1", true, cpu.dFront <= 0.1));
        details.Add("front_end_cpu_percent", cpu.dFront).AddText("thread_cpu_ns", result.strThreads);
    } else {
        AddCpuFigures(report, strName, cpu, 1.2, details, result.strThreads);
    }
    const double dSeconds = pPhase->nWallNs / 1e9;
    // Counts become rates over the measured wall time, not the requested one: 10000 switches in 10
    // s give 1000 a second.
    const double dTimerWakes = pWakes->nTimerSwitches / dSeconds;
    // With nothing due, a single wake-up or driver call is already a failure, so the raw counts
    // are tested against zero rather than the rate.
    if (bReplyDriven) {
        report.Add(Figure("  timer thread's wake-ups a second", dTimerWakes, "/s", 0, "none", "= 0", true,
                          pWakes->nTimerSwitches == 0));
        report.Add(Figure("  engine driver's calls", static_cast<double>(pWakes->nCalls), "calls", 0, "none",
                          "= 0", true, pWakes->nCalls == 0));
    } else {
        // A 1 ms tick wakes the thread about 1000 times a second; this explains the CPU figure and
        // carries no verdict.
        report.Add(Figure("  timer thread's wake-ups a second", dTimerWakes, "/s", 1000, "one a tick", "(cause)",
                          false, false));
    }
    // The reference of 4 is 1000 ms / 250 ms, one switch for each refresh.
    report.Add(Figure("  context switches a second, whole front end", pWakes->nAllSwitches / dSeconds, "/s", 4,
                      "the 250 ms refresh", "(cause)", false, false));
    details.Add("driver_calls", static_cast<double>(pWakes->nCalls))
        .Add("timer_switches", static_cast<double>(pWakes->nTimerSwitches))
        .Add("all_switches", static_cast<double>(pWakes->nAllSwitches));
    report.Details().Add(scenario.strName, details.Text());
    return true;
}
