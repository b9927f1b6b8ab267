#include "ResultsSummary.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "BoardRecord.h"
#include "RecordTime.h"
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

// "label" and the value right-aligned in their columns; a label longer than its
// column pushes the value on, never cuts it.
std::string Row(const std::string& strLabel, const std::string& strValue, const std::string& strAfter = "")
{
    std::string strRow = strLabel;
    strRow.resize(std::max(strRow.size() + 1, static_cast<std::size_t>(LABEL_WIDTH)), ' ');
    if (strValue.size() < static_cast<std::size_t>(VALUE_WIDTH))
        strRow.append(VALUE_WIDTH - strValue.size(), ' ');
    return strRow + strValue + strAfter + "\n";
}

std::string SecondsText(double dSeconds)
{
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

std::string YieldText(const SRecordFigures& f)
{
    return f.llBoards > 0 ? Fixed(f.YieldPercent(), 1) + " %" : "-";
}

std::string RateText(const SRecordFigures& f)
{
    return f.HasRate() ? Fixed(f.BoardsPerHour(), 1) : "-";
}

// Who the slowest board was: its port, its station when the record names one, its time when known.
std::string SlowestWho(const SRecordFigures& f)
{
    std::string strWho = Shown(f.strSlowestPort);
    if (!f.strSlowestStation.empty())
        strWho += " on " + Shown(f.strSlowestStation);
    if (f.llSlowestMs >= 0)
        strWho += ", " + RecordTimeText(f.llSlowestMs);
    return strWho;
}

std::string FilterText(const SRecordFilter& filter)
{
    std::vector<std::string> parts;
    if (filter.optSinceMs)
        parts.push_back("ended from " + RecordTimeText(*filter.optSinceMs));
    if (filter.optUntilMs)
        parts.push_back("ended before " + RecordTimeText(*filter.optUntilMs));
    if (filter.optStation)
        parts.push_back("station " + Shown(*filter.optStation));
    if (filter.optImage)
        parts.push_back("image " + Shown(*filter.optImage));
    std::string strText;
    for (const std::string& strPart : parts)
        strText += (strText.empty() ? "" : ", ") + strPart;
    return strText;
}

// A group's key for people: an hour, a cause, a station, or an image's digest and path.
std::string KeyText(ERecordGrouping eBy, const SRecordFigures& f)
{
    switch (eBy) {
    case ERecordGrouping::BY_IMAGE: {
        const std::string strSha = f.strSha256.empty() ? "-" : f.strSha256.substr(0, SHA_SHOWN);
        char szSha[32];
        std::snprintf(szSha, sizeof szSha, "%-*s  ", static_cast<int>(SHA_SHOWN), Shown(strSha).c_str());
        return szSha + (f.strKey.empty() ? std::string("(no image)") : Shown(f.strKey));
    }
    case ERecordGrouping::BY_HOUR:
        return f.strKey.empty() ? std::string("(no time)") : f.strKey;
    case ERecordGrouping::BY_STATION:
        return f.strKey.empty() ? std::string("(no name)") : Shown(f.strKey);
    case ERecordGrouping::BY_CAUSE:
    case ERecordGrouping::BY_NONE:
        break;
    }
    return Shown(f.strKey);
}

std::string GroupTable(const SRecordSummary& summary)
{
    const ERecordGrouping eBy = summary.eBy;
    std::string strText = std::string("By ") + RecordGroupingName(eBy) + "\n";
    char szRow[160];
    std::snprintf(szRow, sizeof szRow, "%8s%8s%8s%13s%9s%10s%11s%11s  ", "boards", "passed", "failed", "interrupted",
                  "yield", "per hour", "median", "slowest");
    strText += szRow + std::string(eBy == ERecordGrouping::BY_IMAGE ? "sha256        path" : RecordGroupingName(eBy)) +
               "\n";
    for (const SRecordFigures& f : summary.groups) {
        std::snprintf(szRow, sizeof szRow, "%8lld%8lld%8lld%13lld%9s%10s%11s%11s  ", f.llBoards, f.llPassed,
                      f.llFailed, f.llInterrupted, YieldText(f).c_str(), RateText(f).c_str(),
                      f.bHasTimes ? SecondsText(f.dMedian).c_str() : "-",
                      f.bHasTimes ? SecondsText(f.dSlowest).c_str() : "-");
        strText += szRow + KeyText(eBy, f) + "\n";
    }
    return strText;
}

std::string ImageTable(const std::vector<SRecordFigures>& images)
{
    std::string strText = "Images\n";
    char szRow[64];
    std::snprintf(szRow, sizeof szRow, "%8s%8s  %-*s  ", "boards", "passed", static_cast<int>(SHA_SHOWN), "sha256");
    strText += szRow + std::string("path\n");
    for (const SRecordFigures& image : images) {
        std::snprintf(szRow, sizeof szRow, "%8lld%8lld  ", image.llBoards, image.llPassed);
        strText += szRow + KeyText(ERecordGrouping::BY_IMAGE, image) + "\n";
    }
    return strText;
}

CJsonObject CauseList(const char* pszKey, const std::vector<SCauseCount>& causes)
{
    // A list, not an object keyed by cause: the names come from the records.
    std::vector<CJsonObject> list;
    for (const SCauseCount& cause : causes) {
        CJsonObject entry;
        entry.Str("cause", cause.strCause).Int("boards", cause.llBoards);
        list.push_back(entry);
    }
    CJsonObject fields;
    return fields.Objects(pszKey, list);
}

CJsonObject TimeFields(const SRecordFigures& f)
{
    CJsonObject fields;
    if (!f.bHasTimes)
        return fields.Null("median_duration").Null("slowest_duration").Null("slowest_port").Null("slowest_station")
            .Null("slowest_time");
    fields.Seconds("median_duration", f.dMedian).Seconds("slowest_duration", f.dSlowest);
    fields.Str("slowest_port", f.strSlowestPort).Str("slowest_station", f.strSlowestStation);
    return f.llSlowestMs >= 0 ? fields.Str("slowest_time", RecordTimeText(f.llSlowestMs)) : fields.Null("slowest_time");
}

CJsonObject GroupFields(ERecordGrouping eBy, const SRecordFigures& f)
{
    CJsonObject fields;
    fields.Str("key", f.strKey);
    if (eBy == ERecordGrouping::BY_IMAGE)
        fields.Str("image_sha256", f.strSha256);
    fields.Int("boards", f.llBoards).Int("passed", f.llPassed).Int("failed", f.llFailed);
    fields.Append(CauseList("failed_by_cause", f.failedByCause)).Int("interrupted", f.llInterrupted);
    return fields.Append(TimeFields(f)).Append(ResultsRateFields(f));
}

CJsonObject FilterFields(const SRecordFilter& filter)
{
    CJsonObject fields;
    const auto text = [&fields](const char* pszKey, const std::optional<std::string>& optValue) {
        if (optValue)
            fields.Str(pszKey, *optValue);
        else
            fields.Null(pszKey);
    };
    text("since", filter.optSinceMs ? std::optional(RecordTimeText(*filter.optSinceMs)) : std::nullopt);
    text("until", filter.optUntilMs ? std::optional(RecordTimeText(*filter.optUntilMs)) : std::nullopt);
    text("station", filter.optStation);
    text("image", filter.optImage);
    return fields;
}

}  // namespace

SRecordFacts FactsOfBoardRecord(const SBoardRecord& record)
{
    SRecordFacts facts;
    facts.bTimed = ParseRecordTime(record.strTime, facts.llTimeMs);
    facts.strStation = record.strStation;
    facts.strPort = record.strPort;
    facts.strImage = record.strImage;
    facts.strImageSha256 = record.strImageSha256;
    facts.dDuration = std::max(record.dDuration, 0.0);
    facts.strResult = record.strResult;
    facts.strCause = record.strCause;
    return facts;
}

void SortImages(std::vector<SRecordFigures>& images)
{
    // Stable: of equal counts the order of path and SHA-256 stays.
    std::stable_sort(images.begin(), images.end(),
                     [](const SRecordFigures& a, const SRecordFigures& b) { return a.llBoards > b.llBoards; });
}

std::string ResultsFiguresText(const SRecordFigures& f, bool bUnreadable, long long llUnreadable)
{
    std::string strText;
    strText += Row("boards", std::to_string(f.llBoards));
    strText += Row("passed", std::to_string(f.llPassed));
    strText += Row("failed", std::to_string(f.llFailed));
    for (const SCauseCount& cause : f.failedByCause)
        strText += Row("  " + Shown(cause.strCause), std::to_string(cause.llBoards));
    strText += Row("interrupted", std::to_string(f.llInterrupted));
    if (bUnreadable)
        strText += Row("unreadable lines", std::to_string(llUnreadable));
    const std::string strCounts = std::to_string(f.llPassed) + " of " + std::to_string(f.llBoards);
    strText += Row("yield", YieldText(f), f.llBoards > 0 ? "  " + strCounts + " passed" : "");
    strText += Row("boards per hour", RateText(f),
                   f.HasRate() ? "  " + std::to_string(f.llTimed) + " in " + SecondsText(f.SpanSeconds()) : "");
    strText += Row("median time", f.bHasTimes ? SecondsText(f.dMedian) : "-");
    strText += Row("slowest time", f.bHasTimes ? SecondsText(f.dSlowest) : "-",
                   f.bHasTimes ? "  " + SlowestWho(f) : "");
    return strText;
}

std::string ResultsSummaryText(const SResultsAnswer& answer)
{
    std::string strText = (answer.bDatabase ? "Results in " : "Results file ") + Shown(answer.strSource) + "\n";
    if (const std::string strFilter = FilterText(answer.summary.filter); !strFilter.empty())
        strText += "Boards " + strFilter + "\n";
    strText += ResultsFiguresText(answer.summary.total, !answer.bDatabase, answer.llUnreadable);
    if (answer.summary.eBy != ERecordGrouping::BY_NONE)
        return strText + GroupTable(answer.summary);
    return answer.images.empty() ? strText : strText + ImageTable(answer.images);
}

CJsonObject ResultsRateFields(const SRecordFigures& f)
{
    CJsonObject fields;
    if (f.llBoards > 0)
        fields.Fixed("yield_percent", f.YieldPercent(), 1);
    else
        fields.Null("yield_percent");
    if (f.HasRate())
        fields.Fixed("boards_per_hour", f.BoardsPerHour(), 1).Seconds("span_duration", f.SpanSeconds());
    else
        fields.Null("boards_per_hour").Null("span_duration");
    return fields;
}

CJsonObject ResultsSummaryFields(const SResultsAnswer& answer)
{
    const SRecordFigures& f = answer.summary.total;
    CJsonObject fields;
    fields.Str(answer.bDatabase ? "database" : "file", answer.strSource);
    fields.Json("filter", FilterFields(answer.summary.filter).Text());
    fields.Int("boards", f.llBoards).Int("passed", f.llPassed).Int("failed", f.llFailed);
    fields.Append(CauseList("failed_by_cause", f.failedByCause));
    fields.Int("interrupted", f.llInterrupted).Int("unreadable_lines", answer.llUnreadable);
    fields.Append(TimeFields(f));
    std::vector<CJsonObject> images;
    for (const SRecordFigures& image : answer.images) {
        CJsonObject entry;
        entry.Str("image", image.strKey).Str("image_sha256", image.strSha256);
        entry.Int("boards", image.llBoards).Int("passed", image.llPassed);
        images.push_back(entry);
    }
    fields.Objects("images", images).Append(ResultsRateFields(f));
    const ERecordGrouping eBy = answer.summary.eBy;
    if (eBy == ERecordGrouping::BY_NONE)
        return fields.Null("by");
    std::vector<CJsonObject> groups;
    for (const SRecordFigures& group : answer.summary.groups)
        groups.push_back(GroupFields(eBy, group));
    return fields.Str("by", RecordGroupingName(eBy)).Objects("groups", groups);
}
