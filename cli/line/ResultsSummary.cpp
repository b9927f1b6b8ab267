/*
 * Adds up board records one at a time and turns the totals into figures for people and for
 * programs. Add keeps running counts, the earliest start and latest end, and every duration;
 * Summary derives from these what needs all records at once: the span, the median and the sorted
 * lists. The text and JSON functions work from the finished summary alone and share the same yield
 * and rate calculations, so both outputs agree. Unreadable lines are not counted here:
 * llUnreadable is printed as it stands in the summary.
 */
#include "ResultsSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "ShownText.h"
#include "SystemFacts.h"

namespace {

constexpr std::size_t SHA_SHOWN = 12;
constexpr int LABEL_WIDTH = 20;
constexpr int VALUE_WIDTH = 10;

std::string Shown(const std::string& strText)
{
    return ShownText(strText);
}

// "2026-12-18T22:31:05.123Z" as seconds since the epoch; NaN when it is none.
double UtcSeconds(const std::string& strTime)
{
    std::tm tm{};
    int nMillis = 0;
    char cZone = 0;
    int nUsed = 0;
    // Eight conversions must succeed (%n is not counted), and nUsed must equal the length, so text
    // after the Z is refused. The example above is 24 characters long and gives nUsed 24.
    if (std::sscanf(strTime.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &nMillis, &cZone, &nUsed) != 8 ||
        cZone != 'Z' || static_cast<std::size_t>(nUsed) != strTime.size())
        return std::nan("");
    // tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const time_t t = TimeOfUtc(tm);
    return t == static_cast<time_t>(-1) ? std::nan("") : static_cast<double>(t) + nMillis / 1000.0;
}

// "label" and the value right-aligned in their columns; a label longer than its
// column pushes the value on, never cuts it.
std::string Row(const std::string& strLabel, const std::string& strValue, const std::string& strAfter = "")
{
    std::string strRow = strLabel;
    // At least one space follows the label. "boards" is padded to 20 columns and its value
    // right-aligned in the next 10; a label of 25 characters takes 26 and moves its value to the
    // right.
    strRow.resize(std::max(strRow.size() + 1, static_cast<std::size_t>(LABEL_WIDTH)), ' ');
    if (strValue.size() < static_cast<std::size_t>(VALUE_WIDTH))
        strRow.append(VALUE_WIDTH - strValue.size(), ' ');
    return strRow + strValue + strAfter + "\n";
}

std::string SecondsText(double dSeconds)
{
    // The duration comes from the file and may be absurdly large; snprintf then cuts the text
    // instead of running past the buffer.
    char szValue[32];
    std::snprintf(szValue, sizeof szValue, "%.3f s", dSeconds);
    return szValue;
}

std::string Fixed(double dValue, int nDecimals)
{
    char szValue[48];
    std::snprintf(szValue, sizeof szValue, "%.*f", nDecimals, dValue);
    return szValue;
}

double YieldPercent(const SResultsSummary& summary)
{
    return summary.llBoards > 0 ? 100.0 * static_cast<double>(summary.llPassed) / static_cast<double>(summary.llBoards)
                                : 0.0;
}

// Only boards with a usable time are counted, since the others add nothing to the span: 3 timed
// boards in 90 s give 120.0. bHasSpan guarantees a divisor above zero.
double BoardsPerHour(const SResultsSummary& summary)
{
    return summary.bHasSpan ? static_cast<double>(summary.llTimed) * 3600.0 / summary.dSpan : 0.0;
}

}  // namespace

// A time that cannot be read becomes NaN: the board still counts in everything but the span and
// the rate.
void CResultsTally::Add(const SBoardRecord& record)
{
    Add(record, UtcSeconds(record.strTime));
}

void CResultsTally::Add(const SBoardRecord& record, double dEnd)
{
    if (std::isfinite(dEnd) && std::isfinite(record.dDuration)) {
        // The record's time is the board's end, so its start lies one duration earlier; a negative
        // duration counts as 0 here. Boards ending at 100 s and 160 s after 30 s and 40 s start at
        // 70 s and 120 s: the span is 70 to 160, 90 s, and the rate 80.0 an hour.
        const double dStart = dEnd - std::max(record.dDuration, 0.0);
        m_dFirstStart = m_bTimed ? std::min(m_dFirstStart, dStart) : dStart;
        m_dLastEnd = m_bTimed ? std::max(m_dLastEnd, dEnd) : dEnd;
        // Set only after both limits: while it is false, they hold no value to compare with.
        m_bTimed = true;
        ++m_llTimed;
    }
    ++m_summary.llBoards;
    const bool bPassed = record.strResult == "passed";
    if (bPassed) {
        ++m_summary.llPassed;
    } else if (record.strResult == "interrupted") {
        ++m_summary.llInterrupted;
    } else {
        // Any result other than "passed" or "interrupted" lands here, unknown words included, so
        // the three counts always add up to llBoards.
        ++m_summary.llFailed;
        ++m_causes[record.strCause];
    }
    m_durations.push_back(record.dDuration);
    // The first record is taken whatever its duration. After that only a longer one replaces it,
    // so among equals the earliest added keeps its port and time.
    if (!m_summary.bHasTimes || record.dDuration > m_summary.dSlowest) {
        m_summary.bHasTimes = true;
        m_summary.dSlowest = record.dDuration;
        m_summary.strSlowestPort = record.strPort;
        m_summary.strSlowestTime = record.strTime;
    }
    // Keyed by path and hash together: an image rebuilt under the same path gets a row of its own.
    SImageTally& image = m_images[{record.strImage, record.strImageSha256}];
    ++image.llBoards;
    if (bPassed)
        ++image.llPassed;
}

// Works on copies and changes nothing in the tally, so it can be called between two Adds for
// figures so far.
SResultsSummary CResultsTally::Summary() const
{
    SResultsSummary summary = m_summary;
    // A single board of zero duration starts and ends at the same moment; it has no span, and so
    // no rate is divided by zero.
    summary.bHasSpan = m_bTimed && m_dLastEnd > m_dFirstStart;
    summary.dSpan = summary.bHasSpan ? m_dLastEnd - m_dFirstStart : 0.0;
    summary.llTimed = m_llTimed;
    summary.failedByCause.assign(m_causes.begin(), m_causes.end());
    // Stable: causes of the same count stay in the order of their names.
    std::stable_sort(summary.failedByCause.begin(), summary.failedByCause.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Path and hash come from the key, because Add fills in only the counts of an entry.
    for (const auto& [key, image] : m_images)
        summary.images.push_back(SImageTally{key.first, key.second, image.llBoards, image.llPassed});
    std::stable_sort(summary.images.begin(), summary.images.end(),
                     [](const SImageTally& a, const SImageTally& b) { return a.llBoards > b.llBoards; });
    if (!m_durations.empty()) {
        // nth_element reorders its input, so it gets a copy.
        std::vector<double> durations = m_durations;
        // For 4, 1, 3, 2 the middle is index 2, which becomes 3 with nothing larger before it; the
        // largest before it is 2, so the median is 2.5. With three values index 1 is the median
        // itself.
        const auto itMiddle = durations.begin() + static_cast<std::ptrdiff_t>(durations.size() / 2);
        std::nth_element(durations.begin(), itMiddle, durations.end());
        summary.dMedian = *itMiddle;
        // An even count: the other middle one is the largest of the lower half.
        if (durations.size() % 2 == 0)
            summary.dMedian = (summary.dMedian + *std::max_element(durations.begin(), itMiddle)) / 2.0;
    }
    return summary;
}

// The indented cause rows add up to the "failed" row above them. A figure that cannot be worked
// out is shown as "-", so that it is not taken for a real 0.
std::string ResultsFiguresText(const SResultsSummary& summary, bool bUnreadable)
{
    std::string strText;
    strText += Row("boards", std::to_string(summary.llBoards));
    strText += Row("passed", std::to_string(summary.llPassed));
    strText += Row("failed", std::to_string(summary.llFailed));
    for (const auto& cause : summary.failedByCause)
        strText += Row("  " + Shown(cause.first), std::to_string(cause.second));
    strText += Row("interrupted", std::to_string(summary.llInterrupted));
    if (bUnreadable)
        strText += Row("unreadable lines", std::to_string(summary.llUnreadable));
    const std::string strCounts = std::to_string(summary.llPassed) + " of " + std::to_string(summary.llBoards);
    // Interrupted boards count against the yield: 8 passed, 1 failed and 1 interrupted give 80.0
    // %.
    strText += Row("yield", summary.llBoards > 0 ? Fixed(YieldPercent(summary), 1) + " %" : "-",
                   summary.llBoards > 0 ? "  " + strCounts + " passed" : "");
    strText += Row("boards per hour", summary.bHasSpan ? Fixed(BoardsPerHour(summary), 1) : "-",
                   summary.bHasSpan ? "  " + std::to_string(summary.llTimed) + " in " + SecondsText(summary.dSpan) : "");
    strText += Row("median time", summary.bHasTimes ? SecondsText(summary.dMedian) : "-");
    std::string strSlowest;
    if (summary.bHasTimes) {
        strSlowest = "  " + Shown(summary.strSlowestPort);
        if (!summary.strSlowestTime.empty())
            strSlowest += ", " + Shown(summary.strSlowestTime);
    }
    strText += Row("slowest time", summary.bHasTimes ? SecondsText(summary.dSlowest) : "-", strSlowest);
    return strText;
}

std::string ResultsSummaryText(const std::string& strPath, const SResultsSummary& summary)
{
    std::string strText = "Results file " + Shown(strPath) + "\n" + ResultsFiguresText(summary, true);
    if (summary.images.empty())
        return strText;
    strText += "Images\n";
    char szRow[64];
    // The heading uses the same widths as the rows below; change both together or the columns
    // part.
    std::snprintf(szRow, sizeof szRow, "%8s%8s  %-*s  ", "boards", "passed", static_cast<int>(SHA_SHOWN), "sha256");
    strText += szRow + std::string("path\n");
    for (const SImageTally& image : summary.images) {
        const std::string strSha = image.strSha256.empty() ? "-" : image.strSha256.substr(0, SHA_SHOWN);
        std::snprintf(szRow, sizeof szRow, "%8lld%8lld  %-*s  ", image.llBoards, image.llPassed,
                      static_cast<int>(SHA_SHOWN), Shown(strSha).c_str());
        // The path is appended outside szRow, because it can be longer than that buffer.
        strText += szRow + (image.strImage.empty() ? std::string("(no image)") : Shown(image.strImage)) + "\n";
    }
    return strText;
}

// Keys are present in every case, with null where there is nothing to calculate from; rate and
// span share one condition and are null together.
CJsonObject ResultsRateFields(const SResultsSummary& summary)
{
    CJsonObject fields;
    if (summary.llBoards > 0)
        fields.Fixed("yield_percent", YieldPercent(summary), 1);
    else
        fields.Null("yield_percent");
    if (summary.bHasSpan)
        fields.Fixed("boards_per_hour", BoardsPerHour(summary), 1).Seconds("span_duration", summary.dSpan);
    else
        fields.Null("boards_per_hour").Null("span_duration");
    return fields;
}

// Unlike the text, this gives names without Shown and the hash at full length.
CJsonObject ResultsSummaryFields(const std::string& strPath, const SResultsSummary& summary)
{
    CJsonObject fields;
    fields.Str("file", strPath).Int("boards", summary.llBoards).Int("passed", summary.llPassed);
    fields.Int("failed", summary.llFailed);
    // A list, not an object keyed by cause: the names come from the file.
    std::vector<CJsonObject> causes;
    for (const auto& cause : summary.failedByCause) {
        CJsonObject entry;
        entry.Str("cause", cause.first).Int("boards", cause.second);
        causes.push_back(entry);
    }
    fields.Objects("failed_by_cause", causes);
    fields.Int("interrupted", summary.llInterrupted).Int("unreadable_lines", summary.llUnreadable);
    if (summary.bHasTimes) {
        fields.Seconds("median_duration", summary.dMedian).Seconds("slowest_duration", summary.dSlowest);
        fields.Str("slowest_port", summary.strSlowestPort).Str("slowest_time", summary.strSlowestTime);
    } else {
        fields.Null("median_duration").Null("slowest_duration").Null("slowest_port").Null("slowest_time");
    }
    std::vector<CJsonObject> images;
    for (const SImageTally& image : summary.images) {
        CJsonObject entry;
        entry.Str("image", image.strImage).Str("image_sha256", image.strSha256);
        entry.Int("boards", image.llBoards).Int("passed", image.llPassed);
        images.push_back(entry);
    }
    fields.Objects("images", images);
    return fields.Append(ResultsRateFields(summary));
}
