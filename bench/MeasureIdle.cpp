// CPU while the engine waits for a command, beside the bare 1 ms thread.
#include "BenchMeasures.h"
#include "DownloadFigures.h"

// Runs one scenario that connects and then stays idle, and takes the CPU use from its "idle"
// phase. The result's own thread list goes in with the figures.
bool IdleCpu(const SBenchOptions& options, CBenchReport& report)
{
    Progress("CPU while waiting for a command, %d s ...", options.nIdleMs / 1000);
    SScenario scenario;
    scenario.strName = "idle";
    scenario.driveArgs = {"--connect", "--idle-ms", std::to_string(options.nIdleMs)};
    scenario.strBarePhase = "idle";
    // Leaves 30 s beyond the idle time for start and stop: 10000 ms of idling gives 40 s.
    scenario.timeout = std::chrono::seconds(30 + options.nIdleMs / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    if (!result.bOk)
        return Fail(report, "idle", result);
    // The wall time comes from this phase; without it the function ends before a figure is added.
    const SScenarioResult::SPhase* pPhase = result.Phase("idle");
    if (!pPhase)
        return false;
    CJsonObject details;
    details.Add("wall_ms", NsToMs(pPhase->nWallNs));
    AddCpuFigures(report, "CPU, waiting for a command, % of a core", CpuFigures(result, "idle"), 1.2, details,
                  result.strThreads);
    report.Details().Add("idle", details.Text());
    return true;
}
