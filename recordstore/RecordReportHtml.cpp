/*
 * Makes one self-contained HTML page from an SRecordOverview and writes it to a file.
 * RecordReportHtml joins the parts in page order: a sentence about the source, key figures, charts
 * and three tables, each built as a string by a helper that only reads the overview. Numeric table
 * cells carry a figure twice, rounded for the reader and unrounded in data-value for a program.
 * Text put into the tables is escaped with HtmlText where the markup is joined, so the helpers
 * that make plain text return it unescaped.
 */
#include "RecordReportHtml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FileReplace.h"
#include "RecordNumber.h"
#include "RecordTime.h"
#include "SvgChart.h"

namespace {

// One colour keeps one meaning across the charts, except that the failed colour also marks "not
// passed" in the time chart.
const char* const PASSED_COLOR = "#2e7d32";
const char* const FAILED_COLOR = "#c62828";
const char* const INTERRUPTED_COLOR = "#f9a825";
const char* const TIME_COLOR = "#1565c0";
// The bar for "other causes" is counted in this limit.
constexpr std::size_t MAX_CAUSE_BARS = 12;

// The class names must match those written by Cell, KeyFigures and RecordReportHtml. The page's
// policy admits inline style only, so a linked style sheet or a web font would not load.
const char* const STYLE =
    "body{font-family:sans-serif;margin:24px;color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px}"
    ".about{color:#555;margin:0 0 16px}"
    ".figures{display:flex;flex-wrap:wrap;gap:10px;margin:0 0 18px;padding:0}"
    ".figures div{border:1px solid #ddd;border-radius:6px;padding:8px 14px;min-width:110px}"
    ".figures dt{font-size:12px;color:#666}.figures dd{margin:0;font-size:20px;font-weight:bold}"
    ".charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(520px,1fr));gap:16px}"
    "figure.chart{margin:0;border:1px solid #ddd;border-radius:6px;padding:8px}"
    "figcaption{font-weight:bold;margin:0 0 4px}svg{width:100%;height:auto;display:block}"
    "svg text{font-family:sans-serif;font-size:11px;fill:#333}svg .legend{font-size:12px}"
    "svg .grid{stroke:#e4e4e4}svg .axis{stroke:#888}svg .mark{stroke:#111;stroke-width:2}"
    "table{border-collapse:collapse;margin:0 0 8px}th,td{border:1px solid #ddd;padding:4px 8px}"
    "th{background:#f4f4f4;text-align:left}td.n{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}"
    "tfoot td{font-weight:bold}";


// Rounds for display, so 97.46 with one decimal gives "97.5". Text beyond 47 characters is cut by
// snprintf, not written past the buffer.
std::string Fixed(double dValue, int nDecimals)
{
    char szText[48];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, dValue);
    return szText;
}

// Takes a figure already in percent, not a fraction: 97.5 gives "97.5 %".
std::string Percent(double dValue) { return Fixed(dValue, 1) + " %"; }
std::string Seconds(double dValue) { return Fixed(dValue, 3) + " s"; }

// "12-18 22:00" of "2026-12-18T22:00Z".
std::string ShortHour(const std::string& strHour)
{
    // The length check keeps substr from throwing on a short key; such a key is shown unchanged.
    return strHour.size() >= 16 ? strHour.substr(5, 5) + " " + strHour.substr(11, 5) : strHour;
}

// Only strShown is escaped. strValue goes into the attribute as it is, so callers must pass a
// number's text or nothing.
std::string Cell(const char* pszField, const std::string& strValue, const std::string& strShown)
{
    return "<td class=\"n\" data-field=\"" + std::string(pszField) + "\" data-value=\"" + strValue + "\">" +
           HtmlText(strShown) + "</td>";
}

std::string Count(const char* pszField, long long llValue)
{
    return Cell(pszField, std::to_string(llValue), std::to_string(llValue));
}

// Without times it still returns two cells, empty ones, so that the row keeps its number of
// columns.
std::string TimeCells(const SRecordFigures& f)
{
    if (!f.bHasTimes)
        return Cell("median", "", "") + Cell("slowest", "", "");
    return Cell("median", ExactNumber(f.dMedian), Seconds(f.dMedian)) + Cell("slowest", ExactNumber(f.dSlowest), Seconds(f.dSlowest));
}

// The cells follow the order of the table headings, and bPerHour must agree with them:
// StationTable has a "boards per hour" column, HourTable has none. A change of the cells here
// needs the same change in both headings. Without boards the yield is shown blank rather than as a
// percentage.
std::string CountCells(const SRecordFigures& f, bool bPerHour)
{
    std::string strOut = Count("boards", f.llBoards) + Count("passed", f.llPassed) + Count("failed", f.llFailed) +
                         Count("interrupted", f.llInterrupted) +
                         Cell("yield", ExactNumber(f.YieldPercent()), f.llBoards ? Percent(f.YieldPercent()) : "");
    if (bPerHour)
        strOut += Cell("per_hour", ExactNumber(f.BoardsPerHour()), Fixed(f.BoardsPerHour(), 1));
    return strOut + TimeCells(f);
}

// Joins cause and count in the order given, as "A 3, B 1"; empty when nothing failed.
std::string CausesText(const SRecordFigures& f)
{
    std::string strOut;
    for (const SCauseCount& cause : f.failedByCause)
        strOut += (strOut.empty() ? "" : ", ") + cause.strCause + " " + std::to_string(cause.llBoards);
    return strOut;
}

// A negative llSlowestMs means that the time of the slowest board is not known; then only its
// station and port are named.
std::string SlowestText(const SRecordFigures& f)
{
    if (!f.bHasTimes)
        return "";
    const std::string strWho = f.strSlowestStation + " " + f.strSlowestPort;
    return f.llSlowestMs < 0 ? strWho : strWho + ", " + RecordTimeText(f.llSlowestMs);
}

// Returns plain text, names and filter values included; RecordReportHtml escapes the whole
// sentence once, so escaping here would do it twice.
std::string About(const SRecordOverview& overview)
{
    const SRecordFilter& filter = overview.filter;
    std::string strOut = "From " + overview.strSource;
    // The wording carries the bounds: "from" for the start, "before" for the end.
    if (filter.optSinceMs)
        strOut += ", boards ended from " + RecordTimeText(*filter.optSinceMs);
    if (filter.optUntilMs)
        strOut += ", before " + RecordTimeText(*filter.optUntilMs);
    if (filter.optStation)
        strOut += ", station " + *filter.optStation;
    if (filter.optImage)
        strOut += ", image " + *filter.optImage;
    // The first and last times mean something only when there is at least one board.
    if (overview.total.llBoards > 0)
        strOut += "; the first board " + RecordTimeText(overview.total.llFirstMs) + ", the last " +
                  RecordTimeText(overview.total.llLastMs);
    return strOut + ". Made " + RecordTimeText(overview.llMadeMs) + ".";
}

// Uses the same data-field names as the table cells but has no data-value; the unrounded totals
// stand in the foot of the station table. pszName and pszField are not escaped and must be
// literals.
std::string Figure(const char* pszName, const char* pszField, const std::string& strShown)
{
    return std::string("<div><dt>") + pszName + "</dt><dd data-field=\"" + pszField + "\">" + HtmlText(strShown) +
           "</dd></div>";
}

std::string KeyFigures(const SRecordFigures& f)
{
    std::string strOut = "<dl class=\"figures\" id=\"total\">";
    strOut += Figure("boards", "boards", std::to_string(f.llBoards));
    strOut += Figure("passed", "passed", std::to_string(f.llPassed));
    // A dash marks a figure that does not exist, so that no boards does not read as a yield of
    // zero.
    strOut += Figure("yield", "yield", f.llBoards ? Percent(f.YieldPercent()) : "-");
    strOut += Figure("boards per hour", "per_hour", Fixed(f.BoardsPerHour(), 1));
    strOut += Figure("median time", "median", f.bHasTimes ? Seconds(f.dMedian) : "-");
    strOut += Figure("slowest time", "slowest", f.bHasTimes ? Seconds(f.dSlowest) : "-");
    return strOut + "</dl>\n";
}

// One bar for each entry of byHour, in its order. The short hour is the label, while the longer
// text keeps the full key with its year and the counts behind the percentage.
std::string YieldPerHour(const SRecordOverview& overview)
{
    SSvgChart chart{"yield-per-hour", "Yield per hour", "%", {"yield"}, {PASSED_COLOR}, {}, 100, false};
    for (const SRecordFigures& hour : overview.byHour) {
        // The -1 stands where StationsSideBySide puts the slowest time for its tick; this chart
        // has none.
        chart.bars.push_back({ShortHour(hour.strKey),
                              hour.strKey + ": " + std::to_string(hour.llPassed) + " of " +
                                  std::to_string(hour.llBoards) + " passed, " + Percent(hour.YieldPercent()),
                              "", {hour.YieldPercent()}, -1});
    }
    return SvgChartHtml(chart);
}

// Draws at most MAX_CAUSE_BARS bars and adds up the rest. The loop does not sort: the order of
// failedByCause decides which causes keep a bar of their own.
std::string FailuresByCause(const SRecordOverview& overview)
{
    SSvgChart chart{"failures-by-cause", "Failures by cause", "boards", {"failed boards"}, {FAILED_COLOR}, {}, 0, true};
    const auto& causes = overview.total.failedByCause;
    long long llOther = 0;
    for (std::size_t n = 0; n < causes.size(); ++n) {
        // With 12 causes each gets its bar. With 13, the first eleven do and the last two are
        // summed, so "other causes" becomes the twelfth bar. The second condition prevents a lone
        // twelfth cause from being renamed to "other causes".
        if (n + 1 >= MAX_CAUSE_BARS && causes.size() > MAX_CAUSE_BARS) {
            llOther += causes[n].llBoards;
            continue;
        }
        chart.bars.push_back({causes[n].strCause, causes[n].strCause + ": " + std::to_string(causes[n].llBoards),
                              std::to_string(causes[n].llBoards), {static_cast<double>(causes[n].llBoards)}, -1});
    }
    if (llOther > 0)
        chart.bars.push_back({"other causes", "other causes: " + std::to_string(llOther), std::to_string(llOther),
                              {static_cast<double>(llOther)}, -1});
    return SvgChartHtml(chart);
}

// Shows how many boards fall into each duration bin, split into passed and not passed.
std::string TimePerBoard(const SRecordOverview& overview)
{
    SSvgChart chart{"time-per-board", "Time per board", "boards", {"passed", "not passed"},
                    {PASSED_COLOR, FAILED_COLOR}, {}, 0, false};
    // Enough decimals that bins narrower than a tenth of a second keep labels of their own.
    int nDecimals = 1;
    // A bin width of 0.5 keeps one decimal, 0.05 gives two and 0.005 gives three, which is the
    // limit. A width of zero also stays at one decimal.
    while (nDecimals < 3 && overview.dBinWidth > 0 && overview.dBinWidth < std::pow(10.0, -nDecimals))
        ++nDecimals;
    for (const SDurationBin& bin : overview.durations) {
        // A bin stores only its start; the end is the start plus the common width, so 12.5 with a
        // width of 0.5 reads "12.5 to 13.0 s".
        const std::string strRange = Fixed(bin.dFrom, nDecimals) + " to " +
                                     Fixed(bin.dFrom + overview.dBinWidth, nDecimals) + " s";
        chart.bars.push_back({Fixed(bin.dFrom, nDecimals) + " s",
                              strRange + ": " + std::to_string(bin.llPassed) + " passed, " +
                                  std::to_string(bin.llNotPassed) + " not passed",
                              "", {static_cast<double>(bin.llPassed), static_cast<double>(bin.llNotPassed)}, -1});
    }
    return SvgChartHtml(chart);
}

// Fills two charts in one pass over byStation, so the stations stand in the same order in both and
// can be compared by position.
std::string StationsSideBySide(const SRecordOverview& overview)
{
    SSvgChart boards{"stations", "Stations side by side: boards and yield", "boards",
                     {"passed", "failed", "interrupted"}, {PASSED_COLOR, FAILED_COLOR, INTERRUPTED_COLOR}, {}, 0,
                     false};
    SSvgChart times{"station-times", "Stations side by side: median time (bar) and slowest (tick)", "s",
                    {"median"}, {TIME_COLOR}, {}, 0, false};
    for (const SRecordFigures& station : overview.byStation) {
        // The three values must stay in the order of the series names and colours given above:
        // passed, failed, interrupted.
        boards.bars.push_back({station.strKey,
                               station.strKey + ": " + std::to_string(station.llBoards) + " boards, " +
                                   std::to_string(station.llPassed) + " passed, " + Percent(station.YieldPercent()),
                               Fixed(station.YieldPercent(), 1) + "%",
                               {static_cast<double>(station.llPassed), static_cast<double>(station.llFailed),
                                static_cast<double>(station.llInterrupted)},
                               -1});
        // The last member is the slowest time, drawn as the tick that the chart's title speaks of,
        // while the median is the bar.
        times.bars.push_back({station.strKey,
                              station.strKey + ": median " + Seconds(station.dMedian) + ", slowest " +
                                  Seconds(station.dSlowest),
                              "", {station.dMedian}, station.dSlowest});
    }
    return SvgChartHtml(boards) + SvgChartHtml(times);
}

// One row for each station and a foot row for the total. The station's name is escaped twice over,
// once for the data-key attribute and once for the cell, because each is separate markup.
std::string StationTable(const SRecordOverview& overview)
{
    std::string strOut = "<table id=\"station-table\"><thead><tr><th>station</th><th>boards</th><th>passed</th>"
                         "<th>failed</th><th>interrupted</th><th>yield</th><th>boards per hour</th><th>median</th>"
                         "<th>slowest</th><th>slowest board</th><th>failures by cause</th></tr></thead><tbody>\n";
    for (const SRecordFigures& s : overview.byStation) {
        strOut += "<tr data-key=\"" + HtmlText(s.strKey) + "\"><td>" + HtmlText(s.strKey) + "</td>" +
                  CountCells(s, true) + "<td>" + HtmlText(SlowestText(s)) + "</td><td>" + HtmlText(CausesText(s)) +
                  "</td></tr>\n";
    }
    // The foot comes from the overview's own total, not from adding up the rows: a median over all
    // boards cannot be had from the stations' medians. Its data-key is empty.
    const SRecordFigures& t = overview.total;
    strOut += "</tbody><tfoot><tr data-key=\"\"><td>all stations</td>" + CountCells(t, true) + "<td>" +
              HtmlText(SlowestText(t)) + "</td><td>" + HtmlText(CausesText(t)) + "</td></tr></tfoot></table>\n";
    return strOut;
}

// Like the station table, but without the rate, the slowest board, the causes and a foot row. The
// full hour key is shown here, where the chart shortens it.
std::string HourTable(const SRecordOverview& overview)
{
    std::string strOut = "<table id=\"hour-table\"><thead><tr><th>hour (UTC)</th><th>boards</th><th>passed</th>"
                         "<th>failed</th><th>interrupted</th><th>yield</th><th>median</th><th>slowest</th></tr>"
                         "</thead><tbody>\n";
    for (const SRecordFigures& h : overview.byHour) {
        strOut += "<tr data-key=\"" + HtmlText(h.strKey) + "\"><td>" + HtmlText(h.strKey) + "</td>" +
                  CountCells(h, false) + "</tr>\n";
    }
    return strOut + "</tbody></table>\n";
}

// Lists every cause of the total, including those that the chart gathers under "other causes".
std::string CauseTable(const SRecordOverview& overview)
{
    std::string strOut = "<table id=\"cause-table\"><thead><tr><th>cause</th><th>failed boards</th>"
                         "<th>of all failed</th></tr></thead><tbody>\n";
    for (const SCauseCount& cause : overview.total.failedByCause) {
        // The share is taken of the failed boards, not of all boards: 3 of 12 failed gives 25,
        // shown as "25.0 %". The test for zero avoids a division by zero.
        const double dShare = overview.total.llFailed ? 100.0 * static_cast<double>(cause.llBoards) /
                                                            static_cast<double>(overview.total.llFailed)
                                                      : 0.0;
        strOut += "<tr data-key=\"" + HtmlText(cause.strCause) + "\"><td>" + HtmlText(cause.strCause) + "</td>" +
                  Count("boards", cause.llBoards) + Cell("share", ExactNumber(dShare), Percent(dShare)) + "</tr>\n";
    }
    return strOut + "</tbody></table>\n";
}

}  // namespace

// Builds the whole page in memory, without touching a file. It opens and closes the outer elements
// itself, so each helper has to return complete markup.
std::string RecordReportHtml(const SRecordOverview& overview)
{
    // The policy forbids everything except inline style. A script, image or font added to the page
    // would be blocked by the browser until the policy names it.
    std::string strOut = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                         "style-src 'unsafe-inline'\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                         "<title>Board records</title><style>";
    strOut += STYLE;
    strOut += "</style></head><body>\n<h1>Board records</h1>\n<p class=\"about\">" + HtmlText(About(overview)) +
              "</p>\n";
    strOut += KeyFigures(overview.total);
    // All the charts share one container, which STYLE lays out as a grid of as many columns as
    // fit.
    strOut += "<div class=\"charts\">\n" + YieldPerHour(overview) + FailuresByCause(overview) + TimePerBoard(overview) +
              StationsSideBySide(overview) + "</div>\n";
    strOut += "<h2>Stations</h2>\n" + StationTable(overview);
    strOut += "<h2>Failures by cause</h2>\n" + CauseTable(overview);
    strOut += "<h2>Hours</h2>\n" + HourTable(overview);
    return strOut + "</body></html>\n";
}

// The page is complete before the file is touched. On failure strError names the path and the
// reason; on success it is left unchanged.
bool WriteRecordReportHtml(const std::string& strPath, const SRecordOverview& overview, std::string& strError)
{
    std::string strReason;
    if (ReplaceFileWith(strPath, RecordReportHtml(overview), strReason))
        return true;
    strError = "the report " + strPath + " cannot be written (" + strReason + ")";
    return false;
}
