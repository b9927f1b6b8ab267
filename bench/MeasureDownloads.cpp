// Downloads at 115200 baud against the paced board, and unpaced through the
// pseudo-terminal: lines per second against their limits, and where the
// time of a line goes.
#include <algorithm>
#include <cstdio>

#include "BenchMeasures.h"
#include "DownloadFigures.h"
#include "HexImage.h"

namespace {

// The engine's two paces: a line on the tick after its reply, as the original
// panel sent them, or at once when the reply comes.
const char* PaceName(bool bReplyDriven) { return bReplyDriven ? "reply-driven" : "tick-paced"; }

// Call this after driveArgs has been assigned: it appends, and a later assignment would drop the
// option. The tick pace is the front end's default and needs no argument.
void AddPaceArgs(bool bReplyDriven, SScenario& scenario)
{
    if (bReplyDriven)
        scenario.driveArgs.push_back("--reply-driven");
}

// The front end's system calls for a paced download of nLines 16-byte
// records (strace -f -c), or -1.
long long DownloadSyscalls(const SBenchOptions& options, bool bReplyDriven, int nLines, int& nLinesOut)
{
    // The line count and the pace are both in the key, so the long and the short run, at either
    // pace, keep their files and scenario names apart.
    const std::string strKey = std::string("syscalls_") + (bReplyDriven ? "fast_" : "") + std::to_string(nLines);
    const std::string strFile = options.strWork + "/" + strKey + ".hex";
    SHexImageInfo info;
    if (!WriteHexImage(strFile, nLines, 16, info))
        return -1;
    nLinesOut = info.nLines;
    SScenario scenario;
    scenario.strName = strKey;
    scenario.boardArgs = {"--baud", "115200"};
    scenario.driveArgs = {"--connect", "--flash", strFile};
    AddPaceArgs(bReplyDriven, scenario);
    scenario.bCountSyscalls = true;
    // 20 ms a line on top of a minute, in whole seconds: 1000 lines get 80 s, 20 lines just the 60
    // s.
    scenario.timeout = std::chrono::seconds(60 + nLines * 20 / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    std::remove(strFile.c_str());
    // A run that failed or ended with another status gives -1, so that a download cut short cannot
    // distort the difference taken in AddSyscallFigure.
    return result.bOk && result.nStatus == 103 ? result.nSyscalls : -1;
}

// System calls a line: two downloads under strace, a long and a short one,
// so that what starting and connecting cost falls out.
void AddSyscallFigure(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report)
{
    // At most 1000 lines are run under strace, however long the paced download itself is.
    const int nLong = std::min(options.nPacedLines, 1000);
    constexpr int SHORT_LINES = 20;
    Progress("system calls a line (strace), %s ...", PaceName(bReplyDriven));
    int nLongLines = 0;
    int nShortLines = 0;
    const long long nLongCalls = DownloadSyscalls(options, bReplyDriven, nLong, nLongLines);
    // The short run is skipped when the long one has failed, since one count alone gives no
    // figure.
    const long long nShortCalls = nLongCalls < 0 ? -1 : DownloadSyscalls(options, bReplyDriven, SHORT_LINES, nShortLines);
    // The line counts must differ for the division below: with nPacedLines at 20 both runs have 20
    // lines and there is nothing to divide by. Leaving here only omits the figure; the caller's
    // result does not change.
    if (nLongCalls < 0 || nShortCalls < 0 || nLongLines <= nShortLines) {
        Progress("system calls not counted (strace missing, or its run failed)");
        return;
    }
    // Both counts hold the same fixed cost, which the subtraction removes. With 6000 calls for
    // 1000 lines and 1100 calls for 20, it is 4900 / 980 = 5 calls a line.
    const double dPerLine = static_cast<double>(nLongCalls - nShortCalls) / (nLongLines - nShortLines);
    // Only the reply-driven pace is compared with the limit of 5 calls; for the tick pace the
    // figure is there to explain the others.
    if (bReplyDriven)
        report.Add(Figure("  system calls a line, whole front end", dPerLine, "calls", 5, "5 calls", "<= 1", true,
                          dPerLine <= 5));
    else
        report.Add(Figure("  system calls a line, whole front end", dPerLine, "calls", 5, "5 calls", "(cause)", false,
                          false));
    report.Details().Add(std::string("syscalls_per_line") + (bReplyDriven ? "_fast" : ""), dPerLine);
}

}  // namespace

// Runs one download against the board at 115200 baud, measures it from the taps and adds its
// figures to the report. The result tells whether the download ran, could be measured and was
// complete; a figure that misses its goal does not make it false.
bool PacedDownload(const SBenchOptions& options, int nRecordBytes, bool bReplyDriven, double dGoalRatio,
                   CBenchReport& report)
{
    // Names the image, the scenario and the entry in the report's details, so it must differ for
    // each record size and pace.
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
    // MeasureDownload reads the line's cycles from the taps of the board and the engine, so the
    // run has to record them.
    scenario.bTap = true;
    scenario.strBarePhase = "download";
    // 12 ms a line on top of 30 s. A 16-byte record's 44 bytes take about 3.8 ms on the wire at
    // ten bits a byte, which leaves room for the reply and the ticks.
    scenario.timeout = std::chrono::seconds(30 + options.nPacedLines * 12 / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    // Removed before the result is looked at, so that a failed run leaves no image behind.
    std::remove(strFile.c_str());
    if (!result.bOk)
        return Fail(report, strKey, result);

    CJsonObject details;
    SDownloadFigures f;
    std::string strError;
    // Passing true takes in the parts that are set against the wire time; without them f.path
    // would stay empty.
    if (!MeasureDownload(result, true, f, strError, details)) {
        report.Details().AddText(strKey + "_error", strError);
        Progress("%s: %s", strKey.c_str(), strError.c_str());
        return false;
    }
    const std::string strName =
        "115200 paced, " + std::to_string(nRecordBytes) + "-byte records, " + PaceName(bReplyDriven);
    char szGoal[32];
    // Two decimals are for display only; the check below uses the ratio as given.
    std::snprintf(szGoal, sizeof szGoal, ">= %.2f", dGoalRatio);
    report.Add(Figure(strName + ": lines/s", f.dLinesPerS, "lines/s", f.dWireLinesPerS, "wire limit", szGoal, true,
                      f.dLinesPerS >= dGoalRatio * f.dWireLinesPerS));
    if (bReplyDriven) {
        // No tick between a reply and its next line: the gap is the path's own.
        report.Add(Figure("  reply end -> next line (board side), median", f.gap.dMedian(), "ms", 0.3, "0.3 ms",
                          "<= 1", true, f.gap.dMedian() <= 0.3));
        report.Add(Figure("  reply end -> next line (board side), p99", f.gap.dP99, "ms", 0.3, "0.3 ms", "(tail)",
                          false, false));
    } else {
        // The overhead is the mean line period less the wire time of the line and its reply, so
        // two ticks here means 2 ms lost a line.
        report.Add(Figure("  overhead per line (measured - wire)", f.dOverheadMs, "ms", 2 * BENCH_TICK_MS,
                          "two ticks", "<= 1", true, f.dOverheadMs <= 2 * BENCH_TICK_MS));
        // The ceiling's gap runs from the end of the wire time to the next whole tick, plus one
        // tick. A wire time of 4.3 ms gives 5 + 1 - 4.3 = 1.7 ms, and so a limit of 2.7 ms.
        const double dGapLimit = f.dCeilingGapMs + BENCH_TICK_MS;
        report.Add(Figure("  reply end -> next line (board side), mean", f.gap.dMean, "ms", dGapLimit,
                          "ceiling's gap + one tick", "<= 1", true, f.gap.dMean <= dGapLimit));
        report.Add(Figure("  reply end -> next line (board side), p99", f.gap.dP99, "ms", dGapLimit,
                          "ceiling's gap + one tick", "(tail)", false, false));
    }
    // The budget is the ceiling's gap less one tick: 0.7 ms for a wire time of 4.3 ms. The
    // engine's share below is set against the same budget because it is a part of this path.
    report.Add(Figure("  sending -> reply read, beyond wire, median", f.path.dMedian(), "ms", f.dPathBudgetMs,
                      "what keeps the ceiling", "(cause)", false, false));
    report.Add(Figure("    of it the engine's (step, write, hop), median", f.engineShare.dMedian(), "ms",
                      f.dPathBudgetMs, "what keeps the ceiling", "(cause)", false, false));

    // The phase may be missing from the result; the wall time is then recorded as 0 and the
    // wake-up figures below are left out.
    const SScenarioResult::SPhase* pPhase = result.Phase("download");
    details.Add("download_wall_ms", pPhase ? NsToMs(pPhase->nWallNs) : 0)
        .Add("status", result.nStatus)
        .Add("lines_sent", result.nLinesSent);
    AddCpuFigures(report,
                  "CPU, paced download (" + std::to_string(nRecordBytes) + "-byte, " + PaceName(bReplyDriven) +
                      "), % of a core",
                  CpuFigures(result, "download"), 3, details, result.strThreads);
    const SScenarioResult::SWakes* pWakes = result.Wakes("download");
    // The wall time and the lines sent are divisors below, so both must be above zero.
    if (pPhase && pWakes && pPhase->nWallNs > 0 && result.nLinesSent > 0) {
        const double dSeconds = pPhase->nWallNs / 1e9;
        if (bReplyDriven) {
            const double dCpu = CpuPercent(pPhase->nCpuNs, pPhase->nWallNs);
            report.Add(Figure("  CPU, % of a core", dCpu, "%", 1, "1 % of a core", "<= 1", true, dCpu <= 1));
        }
        // Set against the line rate: 1000 lines in 5 s make 200 lines a second, so 400 wake-ups a
        // second would be two for each line.
        report.Add(Figure("  timer thread's wake-ups a second", pWakes->nTimerSwitches / dSeconds, "/s",
                          result.nLinesSent / dSeconds, "lines a second", "(cause)", false, false));
        report.Add(Figure("  engine driver's calls a line", static_cast<double>(pWakes->nCalls) / result.nLinesSent,
                          "calls", 1, "one a line", "(cause)", false, false));
        details.Add("driver_calls", static_cast<double>(pWakes->nCalls))
            .Add("timer_switches", static_cast<double>(pWakes->nTimerSwitches))
            .Add("all_switches", static_cast<double>(pWakes->nAllSwitches));
    }
    // The details are turned into text here, so whatever belongs in them must be added before this
    // point.
    report.Details().Add(strKey, details.Text());
    // DownloadSyscalls always writes 16-byte records, and its key in the details names only the
    // pace; running it for other sizes would repeat the same measurement under the same key.
    if (nRecordBytes == 16)
        AddSyscallFigure(options, bReplyDriven, report);
    // The end record counts as a line in info.nLines, so it must have been sent as well.
    return result.nStatus == 103 && result.nLinesSent == info.nLines;
}

// The same download without a baud rate for the board, so the pseudo-terminal and the two programs
// set the speed. The result depends on the run, the measurement and the final status, not on
// whether the rate reaches its goal.
bool UnpacedDownload(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report)
{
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
    scenario.timeout = std::chrono::seconds(30 + options.nUnpacedLines * 5 / 1000);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    std::remove(strFile.c_str());
    if (!result.bOk)
        return Fail(report, strKey, result);
    CJsonObject details;
    SDownloadFigures f;
    std::string strError;
    // Passing false leaves out the parts set against the wire time, which mean nothing on an
    // unpaced line; only the line rate is taken from f here.
    if (!MeasureDownload(result, false, f, strError, details)) {
        report.Details().AddText(strKey + "_error", strError);
        return false;
    }
    report.Details().Add(strKey, details.Text());
    if (bReplyDriven) {
        report.Add(Figure("unpaced (pty), reply-driven: lines/s", f.dLinesPerS, "lines/s", 3000, "3000 lines/s",
                          ">= 1", true, f.dLinesPerS >= 3000));
    } else {
        // Two ticks of 1 ms a line allow 500 lines a second; the 480 in the check is 0.96 of that
        // and has to change with the tick.
        const double dLimit = 1000.0 / (2 * BENCH_TICK_MS);
        report.Add(Figure("unpaced (pty), tick-paced: lines/s", f.dLinesPerS, "lines/s", dLimit, "two ticks a line",
                          ">= 0.96", true, f.dLinesPerS >= 480));
    }
    return result.nStatus == 103;
}
