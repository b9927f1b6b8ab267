#include "DownloadFigures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace {

constexpr double BITS_PER_BYTE = 10;

double WireMs(int nBytes) { return nBytes * BITS_PER_BYTE * 1000.0 / BENCH_BAUD; }

double CycleWireMs(const SLineCycle& c) { return WireMs(c.nLineBytes + c.nReplyBytes); }

// One measure taken of every whole cycle (a line, its reply and the start of
// the next line); cycles the engine's wake-ups are missing for are skipped.
struct SPart {
    const char* pName;
    std::function<double(const SLineCycle& c, const SLineCycle& next)> fnValue;
    bool bNeedsWakes;
    bool bPacedOnly = false;   // measured against the wire time
};

// The time from a reply's end to the next line, in the order it passes: the
// parts 1 to 9 add up to the gap.
const SPart PARTS[] = {
    {"period", [](const SLineCycle& c, const SLineCycle& n) { return NsToMs(n.nLineStartNs - c.nLineStartNs); }, false},
    {"gap_reply_end_to_next_line",
     [](const SLineCycle& c, const SLineCycle& n) { return NsToMs(n.nLineStartNs - c.nReplyEndNs); }, false},
    {"board_excess_over_wire",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nReplyEndNs - c.nLineStartNs) - CycleWireMs(c); },
     false, true},
    // The critical path: from the tick that sends a line to the reply read,
    // beyond the wire time. A line keeps to the ceiling only while this stays
    // under the wire time's distance to the next whole tick. Split into what
    // the engine spends (the sending step, the hop from the listener to the
    // GUI thread) and what the board and the pty spend.
    {"path_beyond_wire",
     [](const SLineCycle& c, const SLineCycle&) {
         return NsToMs(c.nEngineReadNs - c.nSendTickDeadlineNs) - CycleWireMs(c);
     }, true, true},
    {"path_engine_share",
     [](const SLineCycle& c, const SLineCycle&) {
         return NsToMs((c.nEngineWriteNs - c.nSendTickDeadlineNs) + (c.nEngineReadNs - c.nReplyEndNs));
     }, true},
    {"path_board_share",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nReplyEndNs - c.nEngineWriteNs) - CycleWireMs(c); },
     true, true},
    {"1_reply_end_to_listener_wake",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nListenerWakeNs - c.nReplyEndNs); }, true},
    {"2_listener_wake_to_gui_read",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nEngineReadNs - c.nListenerWakeNs); }, true},
    {"3_gui_read_to_next_tick_due",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nScanTickDeadlineNs - c.nEngineReadNs); }, true},
    {"4_scan_tick_lateness",
     [](const SLineCycle& c, const SLineCycle&) { return NsToMs(c.nScanTickWakeNs - c.nScanTickDeadlineNs); }, true},
    {"5_scan_tick_to_send_tick_due",
     [](const SLineCycle& c, const SLineCycle& n) { return NsToMs(n.nSendTickDeadlineNs - c.nScanTickDeadlineNs); },
     true},
    {"6_send_tick_lateness",
     [](const SLineCycle&, const SLineCycle& n) { return NsToMs(n.nSendTickWakeNs - n.nSendTickDeadlineNs); }, true},
    {"7_step_work_before_write",
     [](const SLineCycle&, const SLineCycle& n) { return NsToMs(n.nEngineWriteStartNs - n.nSendTickWakeNs); }, true},
    {"8_write_call",
     [](const SLineCycle&, const SLineCycle& n) { return NsToMs(n.nEngineWriteNs - n.nEngineWriteStartNs); }, true},
    {"9_engine_write_to_board_read",
     [](const SLineCycle&, const SLineCycle& n) { return NsToMs(n.nLineStartNs - n.nEngineWriteNs); }, true},
};

bool HasWakes(const SLineCycle& c, const SLineCycle& next)
{
    return c.nListenerWakeNs != 0 && c.nScanTickDeadlineNs != 0 && c.nSendTickDeadlineNs != 0 &&
           next.nSendTickDeadlineNs != 0;
}

}  // namespace

double NsToMs(std::int64_t nNs) { return nNs / 1e6; }

bool MeasureDownload(const SScenarioResult& result, bool bPaced, SDownloadFigures& out, std::string& strError,
                     CJsonObject& details)
{
    std::vector<SLineCycle> cycles;
    if (!ReadDownloadCycles(result.boardTap, result.engineTap, cycles, strError))
        return false;
    if (cycles.size() < 3) {
        strError = "too few lines";
        return false;
    }
    // Whole cycles only: from the first line to the last, whose reply ends the transfer.
    const std::size_t nCycles = cycles.size() - 1;
    double dWireMs = 0;
    for (std::size_t i = 0; i < nCycles; ++i)
        dWireMs += WireMs(cycles[i].nLineBytes + cycles[i].nReplyBytes);
    const double dMeasuredMs = NsToMs(cycles[nCycles].nLineStartNs - cycles[0].nLineStartNs);
    out.dLinesPerS = nCycles * 1000.0 / dMeasuredMs;
    out.dWireLinesPerS = nCycles * 1000.0 / dWireMs;
    out.dOverheadMs = (dMeasuredMs - dWireMs) / nCycles;
    const double dLineWireMs = WireMs(cycles[0].nLineBytes + cycles[0].nReplyBytes);
    out.dCeilingGapMs = std::ceil(dLineWireMs / BENCH_TICK_MS) * BENCH_TICK_MS + BENCH_TICK_MS - dLineWireMs;
    out.dPathBudgetMs = out.dCeilingGapMs - BENCH_TICK_MS;

    CJsonObject parts;
    std::vector<double> periods;
    for (std::size_t k = 0; k < std::size(PARTS); ++k) {
        const SPart& part = PARTS[k];
        if (part.bPacedOnly && !bPaced)
            continue;
        std::vector<double> values;
        for (std::size_t i = 0; i < nCycles; ++i) {
            if (!part.bNeedsWakes || HasWakes(cycles[i], cycles[i + 1]))
                values.push_back(part.fnValue(cycles[i], cycles[i + 1]));
        }
        if (k == 0)
            periods = values;
        const SStats stats = Describe(values);
        if (k == 1)
            out.gap = stats;
        if (std::string(part.pName) == "path_beyond_wire")
            out.path = stats;
        if (std::string(part.pName) == "path_engine_share")
            out.engineShare = stats;
        parts.Add(std::string(part.pName) + "_ms", stats);
    }

    // Line periods to the nearest tick: how many lines took 2, 3, ... ticks.
    CJsonObject histogram;
    std::vector<int> counts(64, 0);
    for (double d : periods)
        ++counts[std::min<std::size_t>(63, static_cast<std::size_t>(std::lround(std::max(0.0, d))))];
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (counts[k] > 0)
            histogram.Add(std::to_string(k) + "_ms", counts[k]);
    }
    details.Add("lines", static_cast<double>(cycles.size()))
        .Add("line_bytes", cycles[0].nLineBytes)
        .Add("reply_bytes", cycles[0].nReplyBytes)
        .Add("line_wire_ms", dLineWireMs)
        .Add("measured_ms", dMeasuredMs)
        .Add("wire_ms", dWireMs)
        .Add("lines_per_s", out.dLinesPerS)
        .Add("wire_lines_per_s", out.dWireLinesPerS)
        .Add("overhead_per_line_ms", out.dOverheadMs)
        .Add("ceiling_period_ms", dLineWireMs + out.dCeilingGapMs)
        .Add("ceiling_gap_ms", out.dCeilingGapMs)
        .Add("path_budget_ms", out.dPathBudgetMs)
        .Add("period_histogram", histogram.Text())
        .Add("parts", parts.Text());
    return true;
}
