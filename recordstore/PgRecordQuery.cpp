#include "PgRecordQuery.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "PgSchema.h"
#include "RecordTime.h"

namespace {

const char* const FILTER =
    "($1::timestamptz IS NULL OR time >= $1::timestamptz) AND ($2::timestamptz IS NULL OR time < $2::timestamptz)"
    " AND ($3::text IS NULL OR station = $3::text) AND ($4::text IS NULL OR image = $4::text)";

// The group's key columns k1, k2 of each row: fixed texts, chosen by the grouping.
const char* KeyColumns(ERecordGrouping eBy)
{
    switch (eBy) {
    case ERecordGrouping::BY_NONE:
        return "NULL::text AS k1, NULL::text AS k2";
    case ERecordGrouping::BY_STATION:
        return "station AS k1, NULL::text AS k2";
    case ERecordGrouping::BY_IMAGE:
        return "image AS k1, image_sha256 AS k2";
    case ERecordGrouping::BY_HOUR:
        return "date_trunc('hour', time AT TIME ZONE 'UTC') AS k1, NULL::text AS k2";
    case ERecordGrouping::BY_CAUSE:
        return "cause AS k1, NULL::text AS k2";
    }
    return "NULL::text AS k1, NULL::text AS k2";
}

// The key as it leaves the server: an hour as its seconds since 1970.
const char* KeyOut(ERecordGrouping eBy)
{
    return eBy == ERecordGrouping::BY_HOUR ? "extract(epoch FROM k1)::bigint" : "k1";
}

std::string Filtered(ERecordGrouping eBy)
{
    return std::string("WITH f AS (SELECT ") + KeyColumns(eBy) +
           ", row_id, time, station, port, duration, result, cause FROM quorvane.board_record WHERE " + FILTER + ") ";
}

std::string ExactNumber(double dValue)
{
    char szText[32];
    const auto result = std::to_chars(szText, szText + sizeof szText, dValue);
    return std::string(szText, result.ptr);
}

PgParams FilterParams(const SRecordFilter& filter)
{
    PgParams params(4);
    if (filter.optSinceMs)
        params[0] = RecordTimeText(*filter.optSinceMs);
    if (filter.optUntilMs)
        params[1] = RecordTimeText(*filter.optUntilMs);
    params[2] = filter.optStation;
    params[3] = filter.optImage;
    return params;
}

std::string KeyOf(const CPgResult& result, int nRow, int nKey, ERecordGrouping eBy)
{
    if (eBy == ERecordGrouping::BY_HOUR)
        return HourText(result.Int(nRow, nKey) * 1000);
    return result.Text(nRow, nKey);
}

// The figure a row is about: the total, or its group (made when new).
class CGroupIndex {
public:
    explicit CGroupIndex(SRecordSummary& summary) : m_summary(summary)
    {
        for (std::size_t n = 0; n < summary.groups.size(); ++n)
            m_index[{summary.groups[n].strKey, summary.groups[n].strSha256}] = n;
    }
    SRecordFigures& At(bool bTotal, const std::string& strKey, const std::string& strSha256)
    {
        if (bTotal)
            return m_summary.total;
        const auto it = m_index.find({strKey, strSha256});
        if (it != m_index.end())
            return m_summary.groups[it->second];
        m_index[{strKey, strSha256}] = m_summary.groups.size();
        m_summary.groups.emplace_back();
        m_summary.groups.back().strKey = strKey;
        m_summary.groups.back().strSha256 = strSha256;
        return m_summary.groups.back();
    }

private:
    SRecordSummary& m_summary;
    std::map<std::pair<std::string, std::string>, std::size_t> m_index;
};

void SortGroups(SRecordSummary& summary)
{
    std::sort(summary.groups.begin(), summary.groups.end(), [](const SRecordFigures& a, const SRecordFigures& b) {
        return a.strKey != b.strKey ? a.strKey < b.strKey : a.strSha256 < b.strSha256;
    });
    SortCauses(summary.total.failedByCause);
    for (SRecordFigures& group : summary.groups)
        SortCauses(group.failedByCause);
}

}  // namespace

CPgRecordQuery::CPgRecordQuery() : m_link(m_target) {}

std::unique_ptr<CPgRecordQuery> CPgRecordQuery::Open(const std::string& strUri, std::chrono::milliseconds connectWait,
                                                     std::string& strError)
{
    std::unique_ptr<CPgRecordQuery> pQuery(new CPgRecordQuery());
    if (!pQuery->m_target.Parse(strUri, strError)) {
        strError = "the database URI cannot be used: " + strError;
        return nullptr;
    }
    if (!pQuery->m_link.Connect(connectWait, strError))
        return nullptr;
    int nVersion = -1;
    if (PgSchemaVersion(pQuery->m_link, pQuery->m_statementWait, nVersion, strError) != EPgOutcome::PG_OK)
        return nullptr;
    if (nVersion < 0) {
        strError = pQuery->Name() + " holds no board records (it has no schema quorvane.board_record)";
        return nullptr;
    }
    if (nVersion > RECORD_SCHEMA_VERSION) {
        strError = pQuery->Name() + ": the records' schema there is version " + std::to_string(nVersion) +
                   ", newer than this program's " + std::to_string(RECORD_SCHEMA_VERSION);
        return nullptr;
    }
    return pQuery;
}

bool CPgRecordQuery::Begin(std::string& strError)
{
    return m_link.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", m_statementWait, strError) ==
           EPgOutcome::PG_OK;
}

void CPgRecordQuery::End()
{
    std::string strIgnored;
    if (m_link.Connected())
        m_link.Exec("COMMIT", m_statementWait, strIgnored);
}

bool CPgRecordQuery::Figures(const SRecordFilter& filter, ERecordGrouping eBy, bool bTotal, SRecordSummary& summary,
                             std::string& strError)
{
    const bool bGroups = eBy != ERecordGrouping::BY_NONE;
    std::string strSql = Filtered(eBy) + "SELECT ";
    strSql += bGroups && bTotal ? "GROUPING(k1, k2) <> 0" : bGroups ? "false" : "true";
    strSql += std::string(", ") + (bGroups ? KeyOut(eBy) + std::string(", k2") : "NULL, NULL") +
              ", count(*), count(*) FILTER (WHERE result = 'passed'), count(*) FILTER (WHERE result = 'failed'),"
              " count(*) FILTER (WHERE result = 'interrupted'),"
              " count(DISTINCT date_trunc('hour', time AT TIME ZONE 'UTC')),"
              " floor(extract(epoch FROM min(time)) * 1000)::bigint,"
              " floor(extract(epoch FROM max(time)) * 1000)::bigint,"
              " percentile_cont(0.5) WITHIN GROUP (ORDER BY duration), max(duration), min(duration) FROM f";
    strSql += !bGroups ? "" : bTotal ? " GROUP BY GROUPING SETS ((k1, k2), ())" : " GROUP BY k1, k2";
    CPgResult result;
    if (m_link.Exec(strSql, FilterParams(filter), m_statementWait, result, strError) != EPgOutcome::PG_OK)
        return false;
    CGroupIndex index(summary);
    for (int nRow = 0; nRow < result.Rows(); ++nRow) {
        SRecordFigures& f = index.At(result.Text(nRow, 0) == "t", KeyOf(result, nRow, 1, eBy), result.Text(nRow, 2));
        f.llBoards = result.Int(nRow, 3);
        f.llPassed = result.Int(nRow, 4);
        f.llFailed = result.Int(nRow, 5);
        f.llInterrupted = result.Int(nRow, 6);
        f.llHours = result.Int(nRow, 7);
        f.llFirstMs = result.Int(nRow, 8);
        f.llLastMs = result.Int(nRow, 9);
        f.bHasTimes = !result.IsNull(nRow, 10);
        f.dMedian = result.Number(nRow, 10);
        f.dSlowest = result.Number(nRow, 11);
        f.dFastest = result.Number(nRow, 12);
    }
    return true;
}

bool CPgRecordQuery::Causes(const SRecordFilter& filter, ERecordGrouping eBy, SRecordSummary& summary,
                            std::string& strError)
{
    const bool bGroups = eBy != ERecordGrouping::BY_NONE;
    std::string strSql = Filtered(eBy) + "SELECT ";
    strSql += bGroups ? "GROUPING(k1, k2) <> 0" : "true";
    strSql += std::string(", ") + (bGroups ? KeyOut(eBy) + std::string(", k2") : "NULL, NULL") +
              ", cause, count(*) FROM f WHERE result = 'failed'";
    strSql += bGroups ? " GROUP BY GROUPING SETS ((k1, k2, cause), (cause))" : " GROUP BY cause";
    CPgResult result;
    if (m_link.Exec(strSql, FilterParams(filter), m_statementWait, result, strError) != EPgOutcome::PG_OK)
        return false;
    CGroupIndex index(summary);
    for (int nRow = 0; nRow < result.Rows(); ++nRow) {
        SRecordFigures& f = index.At(result.Text(nRow, 0) == "t", KeyOf(result, nRow, 1, eBy), result.Text(nRow, 2));
        f.failedByCause.push_back({result.Text(nRow, 3), result.Int(nRow, 4)});
    }
    return true;
}

bool CPgRecordQuery::Slowest(const SRecordFilter& filter, ERecordGrouping eBy, SRecordSummary& summary,
                             std::string& strError)
{
    const char* const COLUMNS = "duration, station, port, floor(extract(epoch FROM time) * 1000)::bigint FROM f";
    const std::string strTotal = Filtered(eBy) + "SELECT true, NULL, NULL, " + COLUMNS +
                                 " ORDER BY duration DESC, time, row_id LIMIT 1";
    const std::string strGroups = Filtered(eBy) + "SELECT DISTINCT ON (k1, k2) false, " + KeyOut(eBy) + ", k2, " +
                                  COLUMNS + " ORDER BY k1, k2, duration DESC, time, row_id";
    for (const std::string* pSql : {&strTotal, &strGroups}) {
        if (pSql == &strGroups && eBy == ERecordGrouping::BY_NONE)
            break;
        CPgResult result;
        if (m_link.Exec(*pSql, FilterParams(filter), m_statementWait, result, strError) != EPgOutcome::PG_OK)
            return false;
        CGroupIndex index(summary);
        for (int nRow = 0; nRow < result.Rows(); ++nRow) {
            SRecordFigures& f =
                index.At(result.Text(nRow, 0) == "t", KeyOf(result, nRow, 1, eBy), result.Text(nRow, 2));
            f.strSlowestStation = result.Text(nRow, 4);
            f.strSlowestPort = result.Text(nRow, 5);
            f.llSlowestMs = result.Int(nRow, 6);
        }
    }
    return true;
}

bool CPgRecordQuery::Bins(const SRecordFilter& filter, SRecordOverview& overview, std::string& strError)
{
    PlanDurationBins(overview);
    if (overview.durations.empty())
        return true;
    PgParams params = FilterParams(filter);
    params.push_back(ExactNumber(overview.dBinWidth));
    const std::string strSql = Filtered(ERecordGrouping::BY_NONE) +
                               "SELECT floor(duration / $5::double precision)::bigint AS bin,"
                               " count(*) FILTER (WHERE result = 'passed'), count(*) FILTER (WHERE result <> 'passed')"
                               " FROM f GROUP BY bin ORDER BY bin";
    CPgResult result;
    if (m_link.Exec(strSql, params, m_statementWait, result, strError) != EPgOutcome::PG_OK)
        return false;
    for (int nRow = 0; nRow < result.Rows(); ++nRow) {
        const long long llBin =
            result.Int(nRow, 0) - DurationBinOf(overview.total.dFastest, overview.dBinWidth);
        if (llBin < 0 || llBin >= static_cast<long long>(overview.durations.size()))
            continue;  // cannot be: the figures and the bins come from one snapshot
        overview.durations[static_cast<std::size_t>(llBin)].llPassed = result.Int(nRow, 1);
        overview.durations[static_cast<std::size_t>(llBin)].llNotPassed = result.Int(nRow, 2);
    }
    return true;
}

bool CPgRecordQuery::Summarize(const SRecordFilter& filter, ERecordGrouping eBy, SRecordSummary& summary,
                               std::string& strError)
{
    summary = SRecordSummary();
    summary.filter = filter;
    summary.eBy = eBy;
    if (!Begin(strError))
        return false;
    const bool bOk = Figures(filter, eBy, true, summary, strError) && Causes(filter, eBy, summary, strError) &&
                     Slowest(filter, eBy, summary, strError);
    End();
    SortGroups(summary);
    return bOk;
}

bool CPgRecordQuery::Overview(const SRecordFilter& filter, SRecordOverview& overview, std::string& strError)
{
    overview = SRecordOverview();
    overview.strSource = Name();
    overview.filter = filter;
    overview.llMadeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    SRecordSummary stations, hours;
    stations.filter = hours.filter = filter;
    if (!Begin(strError))
        return false;
    const bool bOk = Figures(filter, ERecordGrouping::BY_STATION, true, stations, strError) &&
                     Causes(filter, ERecordGrouping::BY_STATION, stations, strError) &&
                     Slowest(filter, ERecordGrouping::BY_STATION, stations, strError) &&
                     Figures(filter, ERecordGrouping::BY_HOUR, false, hours, strError);
    overview.total = stations.total;  // the bins need the slowest
    const bool bBins = bOk && Bins(filter, overview, strError);
    End();
    SortGroups(stations);
    SortGroups(hours);
    overview.total = stations.total;
    overview.byStation = std::move(stations.groups);
    overview.byHour = std::move(hours.groups);
    return bBins;
}
