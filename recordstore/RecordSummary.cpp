/*
 * Holds the rules shared by whoever counts records: the words for groupings, the filter test, the
 * order of causes and the bins for durations. PlanDurationBins must run after the total's fastest
 * and slowest are set; DurationBinIndex then places durations by the same width and first bin.
 * Bins start at multiples of the width, not at the fastest duration.
 */
#include "RecordSummary.h"

#include <algorithm>
#include <cmath>

namespace {

struct SGroupingName {
    ERecordGrouping eBy;
    const char* pszName;
};

// Both conversions search this table, so a new grouping needs an entry here; without one its name
// comes out as "none".
const SGroupingName GROUPINGS[] = {
    {ERecordGrouping::BY_NONE, "none"},   {ERecordGrouping::BY_STATION, "station"},
    {ERecordGrouping::BY_IMAGE, "image"}, {ERecordGrouping::BY_HOUR, "hour"},
    {ERecordGrouping::BY_CAUSE, "cause"},
};

constexpr double MAX_BINS = 24;

}  // namespace

bool ParseRecordGrouping(const std::string& strWord, ERecordGrouping& eBy)
{
    for (const SGroupingName& grouping : GROUPINGS) {
        if (strWord == grouping.pszName) {
            eBy = grouping.eBy;
            return true;
        }
    }
    return false;
}

const char* RecordGroupingName(ERecordGrouping eBy)
{
    for (const SGroupingName& grouping : GROUPINGS) {
        if (grouping.eBy == eBy)
            return grouping.pszName;
    }
    return "none";
}

// An unset condition lets everything through. As until is exclusive, adjoining time ranges share
// no record.
bool SRecordFilter::Matches(long long llTimeMs, const std::string& strStation, const std::string& strImage) const
{
    return (!optSinceMs || llTimeMs >= *optSinceMs) && (!optUntilMs || llTimeMs < *optUntilMs) &&
           (!optStation || strStation == *optStation) && (!optImage || strImage == *optImage);
}

double DurationBinWidth(double dSpan)
{
    // Written as a negation so that NaN ends here too, before the logarithm.
    if (!(dSpan > 0))
        return 1.0;
    // Example: a span of 30 gives dRaw 1.25 and dPower 1; step 1 reaches only 24, step 2 reaches
    // 48, so the width is 2.
    const double dRaw = dSpan / MAX_BINS;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
    for (const double dStep : {1.0, 2.0, 5.0, 10.0}) {
        // Strictly more than the span, so the bins stay fewer than 25 wherever the span begins.
        if (dStep * dPower * MAX_BINS > dSpan)
            return dStep * dPower;
    }
    return 10.0 * dPower;
}

long long DurationBinOf(double dSeconds, double dWidth) { return static_cast<long long>(std::floor(dSeconds / dWidth)); }

void PlanDurationBins(SRecordOverview& overview)
{
    const SRecordFigures& total = overview.total;
    overview.durations.clear();
    overview.dBinWidth = DurationBinWidth(total.dSlowest - total.dFastest);
    if (total.llBoards == 0 || !total.bHasTimes)
        return;
    // Example: durations from 31 to 61 have width 2 and bins 15 to 30, so 16 bins, the first from
    // 30.
    const long long llFirst = DurationBinOf(total.dFastest, overview.dBinWidth);
    const long long llLast = DurationBinOf(total.dSlowest, overview.dBinWidth);
    overview.durations.resize(static_cast<std::size_t>(llLast - llFirst + 1));
    for (std::size_t n = 0; n < overview.durations.size(); ++n)
        overview.durations[n].dFrom = static_cast<double>(llFirst + static_cast<long long>(n)) * overview.dBinWidth;
}

long long DurationBinIndex(const SRecordOverview& overview, double dSeconds)
{
    if (overview.durations.empty())
        return -1;
    const long long llIndex = DurationBinOf(dSeconds, overview.dBinWidth) -
                              DurationBinOf(overview.total.dFastest, overview.dBinWidth);
    return llIndex >= 0 && llIndex < static_cast<long long>(overview.durations.size()) ? llIndex : -1;
}

void SortCauses(std::vector<SCauseCount>& causes)
{
    // The name breaks ties, since std::sort keeps no order among equals.
    std::sort(causes.begin(), causes.end(), [](const SCauseCount& a, const SCauseCount& b) {
        return a.llBoards != b.llBoards ? a.llBoards > b.llBoards : a.strCause < b.strCause;
    });
}
