/*
 * Counts records one at a time and works out the figures at the end. CRecordTally gives each
 * matching record to a total and, unless grouping is off, to one group found by key; each keeps
 * running counts and extremes, and also all durations, because a median needs the whole list.
 * Summary and Overview change nothing, so adding may go on after them. COverviewTally runs a
 * station tally and an hour tally over the same records, and fills the duration bins last, when
 * fastest and slowest are known.
 */
#include "RecordTally.h"

#include <algorithm>
#include <climits>

#include "RecordLine.h"
#include "RecordTime.h"

namespace {

// Takes a copy, so sorting leaves the caller's list alone. The list must not be empty. Example:
// {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> durations)
{
    const std::size_t nCount = durations.size();
    std::sort(durations.begin(), durations.end());
    return nCount % 2 ? durations[nCount / 2] : (durations[nCount / 2 - 1] + durations[nCount / 2]) / 2.0;
}

// A board without a time is outside any bound of time.
bool Matching(const SRecordFilter& filter, const SRecordFacts& facts)
{
    if (!facts.bTimed && (filter.optSinceMs || filter.optUntilMs))
        return false;
    return filter.Matches(facts.llTimeMs, facts.strStation, facts.strImage);
}

}  // namespace

// The values are matched by position, so their order must follow SRecordFacts; swapped strings
// would still compile.
SRecordFacts FactsOf(const SStoreRecord& record)
{
    return {true,           record.llTimeMs,  record.strStation, record.strPort, record.strImage,
            record.strImageSha256, record.dDuration, record.strResult, record.strCause};
}

void CRecordTally::SGroupTally::Add(const SRecordFacts& facts)
{
    SRecordFigures& f = figures;
    const bool bFirst = f.llBoards == 0;
    ++f.llBoards;
    // Any word other than these two counts as failed, so the three counts add up to llBoards.
    if (facts.strResult == "passed") {
        ++f.llPassed;
    } else if (facts.strResult == "interrupted") {
        ++f.llInterrupted;
    } else {
        ++f.llFailed;
        ++causes[facts.strCause];
    }
    if (facts.bTimed) {
        const bool bFirstTimed = f.llTimed == 0;
        ++f.llTimed;
        // The very operations the server does, so that both give the same span.
        const double dStartMs = static_cast<double>(facts.llTimeMs) - facts.dDuration * 1000.0;
        // Boards may come in any order, so each bound is compared. The first timed board sets all
        // three, because their initial 0 is no real time.
        if (bFirstTimed || facts.llTimeMs < f.llFirstMs)
            f.llFirstMs = facts.llTimeMs;
        if (bFirstTimed || facts.llTimeMs > f.llLastMs)
            f.llLastMs = facts.llTimeMs;
        if (bFirstTimed || dStartMs < f.dFirstStartMs)
            f.dFirstStartMs = dStartMs;
    }
    durations.push_back(facts.dDuration);
    // Of equally slow boards the earliest; one without a time after every timed one.
    const long long llWhen = facts.bTimed ? facts.llTimeMs : LLONG_MAX;
    // Example: after 9.0 s at time 2000, a board of 9.0 s at time 1000 takes over as the slowest.
    const bool bSlower = facts.dDuration > f.dSlowest ||
                         (facts.dDuration == f.dSlowest && llWhen < llSlowestWhen);
    if (bFirst || facts.dDuration < f.dFastest)
        f.dFastest = facts.dDuration;
    // The first board is taken even with a duration of 0, which is not more than the initial
    // dSlowest.
    if (bFirst || bSlower) {
        f.bHasTimes = true;
        f.dSlowest = facts.dDuration;
        f.strSlowestStation = facts.strStation;
        f.strSlowestPort = facts.strPort;
        f.llSlowestMs = facts.bTimed ? facts.llTimeMs : -1;
        llSlowestWhen = llWhen;
    }
}

// Completes a copy of the running figures. Each call sorts all durations again, so it belongs at
// the end and not after each record.
SRecordFigures CRecordTally::SGroupTally::Figures() const
{
    SRecordFigures f = figures;
    if (!durations.empty())
        f.dMedian = Median(durations);
    for (const auto& [strCause, llBoards] : causes)
        f.failedByCause.push_back({strCause, llBoards});
    SortCauses(f.failedByCause);
    return f;
}

CRecordTally::CRecordTally(const SRecordFilter& filter, ERecordGrouping eBy) : m_filter(filter), m_eBy(eBy) {}

void CRecordTally::Add(const SRecordFacts& facts)
{
    if (!Matching(m_filter, facts))
        return;
    m_total.Add(facts);
    switch (m_eBy) {
    case ERecordGrouping::BY_NONE:
        return;
    case ERecordGrouping::BY_STATION:
        m_groups[{facts.strStation, "", 0}].Add(facts);
        return;
    case ERecordGrouping::BY_IMAGE:
        m_groups[{facts.strImage, facts.strImageSha256, 0}].Add(facts);
        return;
    case ERecordGrouping::BY_HOUR:
        // LLONG_MIN stands for an unknown time and is kept apart from the real hours; Summary
        // turns it into an empty key.
        m_groups[{"", "", facts.bTimed ? HourStart(facts.llTimeMs) : LLONG_MIN}].Add(facts);
        return;
    // Boards that did not fail are grouped here too, under whatever cause text they carry.
    case ERecordGrouping::BY_CAUSE:
        m_groups[{facts.strCause, "", 0}].Add(facts);
        return;
    }
}

SRecordSummary CRecordTally::Summary() const
{
    SRecordSummary summary;
    summary.filter = m_filter;
    summary.eBy = m_eBy;
    summary.total = m_total.Figures();
    for (const auto& [key, group] : m_groups) {
        SRecordFigures figures = group.Figures();
        const auto& [strKey, strSha256, llHour] = key;
        figures.strKey = m_eBy != ERecordGrouping::BY_HOUR ? strKey : llHour == LLONG_MIN ? "" : HourText(llHour);
        figures.strSha256 = strSha256;
        summary.groups.push_back(std::move(figures));
    }
    return summary;
}

COverviewTally::COverviewTally(const SRecordFilter& filter)
    : m_filter(filter), m_byStation(filter, ERecordGrouping::BY_STATION), m_byHour(filter, ERecordGrouping::BY_HOUR)
{
}

// Filters here as well because m_durations is filled directly; this way the bins cover the same
// boards as the two tallies.
void COverviewTally::Add(const SRecordFacts& facts)
{
    if (!Matching(m_filter, facts))
        return;
    m_byStation.Add(facts);
    m_byHour.Add(facts);
    m_durations.emplace_back(facts.dDuration, facts.strResult == "passed");
}

SRecordOverview COverviewTally::Overview(const std::string& strSource, long long llMadeMs) const
{
    SRecordOverview overview;
    overview.strSource = strSource;
    overview.filter = m_filter;
    overview.llMadeMs = llMadeMs;
    const SRecordSummary stations = m_byStation.Summary();
    // Either tally could give the total, since both saw the same records.
    overview.total = stations.total;
    overview.byStation = stations.groups;
    overview.byHour = m_byHour.Summary().groups;
    for (SRecordFigures& hour : overview.byHour) {
        // As the database gives them: an hour's row names no board and no cause.
        hour.failedByCause.clear();
        hour.strSlowestStation.clear();
        hour.strSlowestPort.clear();
        hour.llSlowestMs = 0;
    }
    PlanDurationBins(overview);
    for (const auto& [dDuration, bPassed] : m_durations) {
        const long long llBin = DurationBinIndex(overview, dDuration);
        // -1 means outside the planned bins and must not become an index.
        if (llBin >= 0) {
            SDurationBin& bin = overview.durations[static_cast<std::size_t>(llBin)];
            ++(bPassed ? bin.llPassed : bin.llNotPassed);
        }
    }
    return overview;
}
