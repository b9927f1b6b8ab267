// The figures of RecordSummary.h counted from records one at a time, as a
// reader of a results file gets them (any order of records). Pure, one
// object per thread. It keeps each matching board's duration (8 bytes) for
// the median, nothing else of a record.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RecordSummary.h"

struct SStoreRecord;

// What a tally needs of a board record.
struct SRecordFacts {
    bool bTimed = true;     // a file's record whose time cannot be read: counted, but in no span, hour or time filter
    long long llTimeMs = 0;
    std::string strStation;
    std::string strPort;
    std::string strImage;
    std::string strImageSha256;
    double dDuration = 0;
    std::string strResult;  // "passed", "failed", "interrupted"
    std::string strCause;
};

SRecordFacts FactsOf(const SStoreRecord& record);

class CRecordTally {
public:
    CRecordTally(const SRecordFilter& filter, ERecordGrouping eBy);
    virtual ~CRecordTally() = default;

    // A board that does not match the filter is not counted.
    void Add(const SRecordFacts& facts);
    SRecordSummary Summary() const;

private:
    struct SGroupTally {
        SRecordFigures figures;
        std::vector<double> durations;
        std::map<std::string, long long> causes;
        long long llSlowestWhen = 0;  // the slowest board's time, for ties
        void Add(const SRecordFacts& facts);
        SRecordFigures Figures() const;
    };

    SRecordFilter m_filter;
    ERecordGrouping m_eBy;
    SGroupTally m_total;
    std::map<std::tuple<std::string, std::string, long long>, SGroupTally> m_groups;  // key, SHA-256, hour
};

// The HTML report's figures from the same records.
class COverviewTally {
public:
    explicit COverviewTally(const SRecordFilter& filter);
    virtual ~COverviewTally() = default;

    void Add(const SRecordFacts& facts);
    SRecordOverview Overview(const std::string& strSource, long long llMadeMs) const;

private:
    SRecordFilter m_filter;
    CRecordTally m_byStation;
    CRecordTally m_byHour;
    std::vector<std::pair<double, bool>> m_durations;  // duration, passed
};
