// The 2000-step reply countdown: the time between two "vV" repetitions sent
// to a board that stays silent, at the board and at the engine, in either
// pace: 2000 ticks, or one deadline 2000 ms on.
#include <cmath>

#include "BenchMeasures.h"

namespace {
constexpr double COUNTDOWN_S = 2.000;
}

// Lets the engine repeat "vV" to a silent board and judges the gaps seen at the board; the
// engine's own gaps only go into the details. These are stored before the count check, so a short
// run still leaves its data behind.
bool TickAccuracy(const SBenchOptions& options, bool bReplyDriven, CBenchReport& report)
{
    const std::string strPace = bReplyDriven ? "reply-driven" : "tick-paced";
    Progress("countdown: %d repetitions of \"vV\" to a silent board, %s ...", options.nTickRepeats,
             strPace.c_str());
    SScenario scenario;
    scenario.strName = bReplyDriven ? "tick_fast" : "tick";
    // Measuring n gaps takes n + 1 sends: for 5 repeats the window is 10600 ms, enough for a send
    // every 2 s from 0 to 10 s with 600 ms to spare.
    scenario.driveArgs = {"--version-ms", std::to_string(options.nTickRepeats * 2000 + 600), "--no-wait-limits"};
    if (bReplyDriven)
        scenario.driveArgs.push_back("--reply-driven");
    scenario.bTap = true;
    scenario.timeout = std::chrono::seconds(30 + options.nTickRepeats * 2);
    const SScenarioResult result = RunScenario(options.strWork, scenario);
    if (!result.bOk)
        return Fail(report, scenario.strName, result);
    // Differences of neighbouring times, in seconds; an empty or single-entry list gives no
    // values.
    auto intervals = [](const std::vector<std::int64_t>& times) {
        std::vector<double> values;
        for (std::size_t i = 1; i < times.size(); ++i)
            values.push_back((times[i] - times[i - 1]) / 1e9);
        return values;
    };
    const std::vector<double> board = intervals(CommandTimes(result.boardTap, true, 'v'));
    const std::vector<double> engine = intervals(CommandTimes(result.engineTap, false, 'v'));
    const SStats stats = Describe(board);
    const SStats engineStats = Describe(engine);
    CJsonObject details;
    CJsonObject list;
    for (std::size_t i = 0; i < board.size(); ++i)
        list.Add(std::to_string(i + 1), board[i]);
    details.Add("board_intervals_s", stats).Add("engine_intervals_s", engineStats).Add("intervals", list.Text());
    report.Details().Add(scenario.strName, details.Text());
    if (stats.n < options.nTickRepeats) {
        Progress("%s: only %d repetitions seen", scenario.strName.c_str(), stats.n);
        return false;
    }
    // Within 0.5 % of 2 s means a mean from 1.990 to 2.010 s.
    report.Add(Figure("2000-step countdown (\"vV\" repeat), " + strPace + ", mean", stats.dMean, "s", COUNTDOWN_S, "2.000 s",
                      "1 +- 0.005", true, std::fabs(stats.dMean / COUNTDOWN_S - 1) <= 0.005));
    // Early and late repeats can cancel out in the mean, so the extremes are judged too: 1.995 s
    // and 2.003 s are a spread of 8 ms.
    const double dSpreadMs = (stats.dMax - stats.dMin) * 1000;
    report.Add(Figure("  spread (max - min) over " + std::to_string(stats.n), dSpreadMs, "ms", 20, "20 ms", "< 1",
                      true, dSpreadMs < 20));
    report.Add(Figure("  standard deviation", stats.dStdev * 1000, "ms", 20, "20 ms", "(info)", false, false));
    return true;
}
