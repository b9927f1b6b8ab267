// The statements behind CPgRecordQuery and the figures built from their
// rows. The server does the counting in three passes that need no sort of
// the whole table but one:
//
//   details  a hash aggregate by group, UTC hour and (for failed boards)
//            cause: counts, first and last time, fastest and slowest; the
//            groups' and the total's figures are these cells added up
//   medians  percentile_cont per group and for the total (GROUPING SETS)
//   slowest  each slowest board looked up in the one hour that holds it
//            (the time index), the earliest of equals
//
// Every SQL text is fixed, chosen by the grouping; values are parameters.
// Pure; used on the query's thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PgLink.h"
#include "RecordSummary.h"

// $1 since, $2 until, $3 station, $4 image.
PgParams FilterParams(const SRecordFilter& filter);
std::string DetailSql(ERecordGrouping eBy);
std::string MedianSql(ERecordGrouping eBy);
// The medians of each station, each hour and all boards in one pass.
std::string OverviewMedianSql();
// After the filter: $5 the cells' numbers, $6 their hours, $7 durations, $8 and $9 keys.
std::string SlowestSql(ERecordGrouping eBy);
// After the filter: $5 the bin width.
std::string BinSql();

// One row of DetailSql.
struct SDetailCell {
    std::string strK1, strK2;  // the group's key (not for hours)
    long long llHour = 0;      // seconds since 1970 of the hour's start
    bool bFailed = false;
    std::string strCause;      // of the failed boards
    long long llBoards = 0, llPassed = 0, llInterrupted = 0;
    long long llFirstMs = 0, llLastMs = 0;
    double dFirstStartMs = 0;  // the earliest time less its duration
    double dFastest = 0, dSlowest = 0;
    std::string strSlowest;    // as the server wrote it: exact when sent back
};
SDetailCell DetailCellOf(const CPgResult& result, int nRow);

class CFiguresBuilder {
public:
    explicit CFiguresBuilder(ERecordGrouping eBy) : m_eBy(eBy) {}
    virtual ~CFiguresBuilder() = default;

    void Add(const SDetailCell& cell);
    // A median of the server's: for the total, or for the group of a key.
    void SetMedian(bool bTotal, const std::string& strK1, const std::string& strK2, long long llHour, double dMedian);

    // The cells where each figure's slowest board is, as the parameters
    // $5..$9 of SlowestSql; false when there are none.
    bool SlowestParams(PgParams& params);
    // A row of SlowestSql: cell nCell's board.
    void SetSlowest(int nCell, const std::string& strStation, const std::string& strPort, long long llMs);

    // The figures, the groups in the documented order.
    SRecordFigures Total() const;
    std::vector<SRecordFigures> Groups() const;

private:
    struct SFigureTally {
        SRecordFigures figures;
        std::map<std::string, long long> causes;
        long long llSlowHour = 0;
        std::string strSlowest;
    };
    using Key = std::pair<std::string, std::string>;

    Key KeyOf(const std::string& strK1, const std::string& strK2, long long llHour) const;
    static void AddTo(SFigureTally& tally, const SDetailCell& cell);
    static SRecordFigures Finished(const SFigureTally& tally);

    ERecordGrouping m_eBy;
    SFigureTally m_total;
    std::map<Key, SFigureTally> m_groups;
    std::vector<SFigureTally*> m_cells;  // SlowestParams' order; the total first
};
