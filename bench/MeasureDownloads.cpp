// Downloads at 115200 baud against the paced board, and unpaced through the
// pseudo-terminal: lines per second against their limits, and where the
// time of a line goes.
#include <cstdio>

#include "BenchMeasures.h"
#include "DownloadFigures.h"
#include "HexImage.h"

namespace {

// The engine's two paces: a line on the tick after its reply, as the original
// panel sent them, or at once when the reply comes.
const char* PaceName(bool bReplyDriven) { return bReplyDriven ? "reply-driven" : "tick-paced"; }

// Tick pacing is the drive's default, so only the other pace needs an argument.
void AddPaceArgs(bool bReplyDriven, SScenario& scenario)
{
    if (bReplyDriven)
        scenario.driveArgs.push_back("--reply-driven");
}

}  // namespace

// The result tells whether the download ran to its end and could be measured. A missed goal goes
// into the report and does not make it false.
bool PacedDownload(const SBenchOptions& options, int nRecordBytes, bool bReplyDriven, double dGoalRatio,
                   CBenchReport& report)
{
    // One key names the image file, the scenario and the JSON entry, for example
    // paced_16_byte_fast, so the two paces of one record size stay apart.
    const std::string strKey = "paced_" + std::to_string(nRecordBytes) + "_byte" + (bReplyDriven ? "_fast" : "");
    const std::string strFile = options.strWork + "/" + strKey + ".hex";
    SHexImageInfo info;
    if (!WriteHexImage(strFile, options.nPacedLines, nRecordBytes, info)) {
        Progress("cannot write %s", strFile.c_str());
        return false;
    }
    Progress("115200 baud, %d lines of %d-byte records, %s ...", info.nLines, nRecordBytes, PaceName(bReplyDriven));
    SScenario scenario;
    scenario.strName = strKey;
    scenario.boardArgs = {"--baud", "115200"};
    scenario.driveArgs = {"--connect", "--flash", strFile};
    AddPaceArgs(bReplyDriven, scenario);
    // MeasureDownload reads both the board's and the engine's tap, so the figures below depend on
    // this.
    scenario.bTap = true;
    scenario.strBarePhase = "download";
    // The limit grows by 12 ms a line on top of 30 seconds: 2000 lines get 30 + 24 = 54 seconds.
    // The division is in whole seconds and drops the rest.
    scenario.timeout = std::chrono::seconds(30 + options.nPacedLines * 12 / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    // Removed before the result is looked at, so a failed run leaves no image behind either.
    std::remove(strFile.c_str());
    if (!result.bOk)
        return Fail(report, strKey, result);

    CJsonObject details;
    SDownloadFigures f;
    std::string strError;
    // True because the board keeps to the wire here. Only then is f.path filled, which the rows on
    // the critical path need. Fewer than three tapped lines count as an error.
    if (!MeasureDownload(result, true, f, strError, details)) {
        report.Details().AddText(strKey + "_error", strError);
        Progress("%s: %s", strKey.c_str(), strError.c_str());
        return false;
    }
    const std::string strName =
        "115200 paced, " + std::to_string(nRecordBytes) + "-byte records, " + PaceName(bReplyDriven);
    char szGoal[32];
    std::snprintf(szGoal, sizeof szGoal, ">= %.2f", dGoalRatio);
    // The goal is a share of the wire limit: with a ratio of 0.9 and a limit of 250 lines/s, 225
    // lines/s pass.
    report.Add(Figure(strName + ": lines/s", f.dLinesPerS, "lines/s", f.dWireLinesPerS, "wire limit", szGoal, true,
                      f.dLinesPerS >= dGoalRatio * f.dWireLinesPerS));
    if (bReplyDriven) {
        // No tick between a reply and its next line: the gap is the path's own.
        report.Add(Figure("  reply end -> next line (board side), median", f.gap.dMedian(), "ms", 0.3, "0.3 ms",
                          "<= 1", true, f.gap.dMedian() <= 0.3));
        report.Add(Figure("  reply end -> next line (board side), p99", f.gap.dP99, "ms", 0.3, "0.3 ms", "(tail)",
                          false, false));
    } else {
        // A tick-paced line may lose up to two ticks, 2 ms, over its bare wire time, averaged over
        // the whole cycles.
        report.Add(Figure("  overhead per line (measured - wire)", f.dOverheadMs, "ms", 2 * BENCH_TICK_MS,
                          "two ticks", "<= 1", true, f.dOverheadMs <= 2 * BENCH_TICK_MS));
        // For a line and reply of 3.8 ms on the wire, the ceiling's gap is 4 + 1 - 3.8 = 1.2 ms,
        // so the mean may reach 2.2 ms. The p99 is set beside the same limit but not tested
        // against it.
        const double dGapLimit = f.dCeilingGapMs + BENCH_TICK_MS;
        report.Add(Figure("  reply end -> next line (board side), mean", f.gap.dMean, "ms", dGapLimit,
                          "ceiling's gap + one tick", "<= 1", true, f.gap.dMean <= dGapLimit));
        report.Add(Figure("  reply end -> next line (board side), p99", f.gap.dP99, "ms", dGapLimit,
                          "ceiling's gap + one tick", "(tail)", false, false));
    }
    // These two rows explain the rate and test nothing. For the same 3.8 ms line the budget is 0.2
    // ms, the distance to the next whole tick; a path longer than that costs the line another
    // tick.
    report.Add(Figure("  sending -> reply read, beyond wire, median", f.path.dMedian(), "ms", f.dPathBudgetMs,
                      "what keeps the ceiling", "(cause)", false, false));
    report.Add(Figure("    of it the engine's (step, write, hop), median", f.engineShare.dMedian(), "ms",
                      f.dPathBudgetMs, "what keeps the ceiling", "(cause)", false, false));

    // Null when the run reported no such phase; the wall time is then given as 0.
    const SScenarioResult::SPhase* pPhase = result.Phase("download");
    details.Add("download_wall_ms", pPhase ? NsToMs(pPhase->nWallNs) : 0)
        .Add("status", result.nStatus)
        .Add("lines_sent", result.nLinesSent);
    // Gets details before its text is taken below, so that whatever is added here can still reach
    // the report.
    AddCpuFigures(report,
                  "CPU, paced download (" + std::to_string(nRecordBytes) + "-byte, " + PaceName(bReplyDriven) +
                      "), % of a core",
                  CpuFigures(result, "download"), 3, details, result.strThreads);
    report.Details().Add(strKey, details.Text());
    // info.nLines includes the end-of-file record, so the drive must have sent that one as well.
    return result.nStatus == 103 && result.nLinesSent == info.nLines;
}

bool UnpacedDownload(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report)
{
    // The record size is fixed at 16 bytes, so the pace alone tells the keys apart.
    const std::string strKey = bReplyDriven ? "unpaced_fast" : "unpaced";
    const std::string strFile = options.strWork + "/" + strKey + ".hex";
    SHexImageInfo info;
    if (!WriteHexImage(strFile, options.nUnpacedLines, 16, info))
        return false;
    Progress("unpaced, %d lines, %s ...", info.nLines, PaceName(bReplyDriven));
    SScenario scenario;
    scenario.strName = strKey;
    scenario.driveArgs = {"--connect", "--flash", strFile};
    AddPaceArgs(bReplyDriven, scenario);
    scenario.bTap = true;
    // Without wire time 5 ms a line is allowed: 2000 lines get 40 seconds.
    scenario.timeout = std::chrono::seconds(30 + options.nUnpacedLines * 5 / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    std::remove(strFile.c_str());
    if (!result.bOk)
        return Fail(report, strKey, result);
    CJsonObject details;
    SDownloadFigures f;
    std::string strError;
    // False leaves out the parts set against the wire time, so f.path keeps its defaults and is
    // not used here.
    if (!MeasureDownload(result, false, f, strError, details)) {
        report.Details().AddText(strKey + "_error", strError);
        return false;
    }
    report.Details().Add(strKey, details.Text());
    if (bReplyDriven) {
        // With no tick to wait for, the rate has no limit derived from the pace, so a fixed 3000
        // lines/s serves as both reference and goal.
        report.Add(Figure("unpaced (pty), reply-driven: lines/s", f.dLinesPerS, "lines/s", 3000, "3000 lines/s",
                          ">= 1", true, f.dLinesPerS >= 3000));
    } else {
        // Two ticks of 1 ms a line give 1000 / 2 = 500 lines/s, and the pass mark of 480 is 0.96
        // of that.
        const double dLimit = 1000.0 / (2 * BENCH_TICK_MS);
        report.Add(Figure("unpaced (pty), tick-paced: lines/s", f.dLinesPerS, "lines/s", dLimit, "two ticks a line",
                          ">= 0.96", true, f.dLinesPerS >= 480));
    }
    return result.nStatus == 103;
}
