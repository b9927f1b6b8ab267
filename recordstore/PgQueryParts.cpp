/*
 * Builds the SQL that lets the server aggregate board records, and adds the answered rows up into
 * figures. FilterParams() fills $1 to $4, which the statements share through FILTER; further
 * parameters are appended after these. CFiguresBuilder needs its calls in order: Add() with the
 * detail rows creates the groups, SetMedian() fills only groups that exist, and SlowestParams()
 * followed by SetSlowest() relies on the slowest durations being final. Total() and Groups() then
 * read the figures out.
 */
#include "PgQueryParts.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "RecordTime.h"

namespace {

// A NULL parameter switches its condition off. The time range is half open: a board at exactly $2
// is left out, so adjoining ranges count no board twice. The casts name the types because Exec()
// sends none.
const char* const FILTER =
    "($1::timestamptz IS NULL OR time >= $1::timestamptz) AND ($2::timestamptz IS NULL OR time < $2::timestamptz)"
    " AND ($3::text IS NULL OR station = $3::text) AND ($4::text IS NULL OR image = $4::text)";

// Cut in UTC, so the hours do not depend on the session's time zone. The result carries no zone,
// and its epoch is the UTC second at which the hour starts.
const char* const HOUR = "date_trunc('hour', time AT TIME ZONE 'UTC')";

// The group's key columns k1, k2 of a row. An hour is its own group through the hour column.
const char* KeyColumns(ERecordGrouping eBy)
{
    switch (eBy) {
    case ERecordGrouping::BY_STATION:
        return "station AS k1, NULL::text AS k2";
    case ERecordGrouping::BY_IMAGE:
        return "image AS k1, image_sha256 AS k2";
    case ERecordGrouping::BY_CAUSE:
        return "cause AS k1, NULL::text AS k2";
    case ERecordGrouping::BY_NONE:
    case ERecordGrouping::BY_HOUR:
        break;
    }
    return "NULL::text AS k1, NULL::text AS k2";
}

// How a slowest board's row matches its cell's group (the cell's hour is matched already).
const char* KeyMatch(ERecordGrouping eBy)
{
    // Only the total's cell has a NULL k1, and it matches boards of any group. BY_IMAGE compares
    // both keys, since boards with the same image can differ in image_sha256.
    switch (eBy) {
    case ERecordGrouping::BY_STATION:
        return "(c.k1 IS NULL OR b.station = c.k1)";
    case ERecordGrouping::BY_IMAGE:
        return "(c.k1 IS NULL OR (b.image = c.k1 AND b.image_sha256 = c.k2))";
    case ERecordGrouping::BY_CAUSE:
        return "(c.k1 IS NULL OR b.cause = c.k1)";
    case ERecordGrouping::BY_NONE:
    case ERecordGrouping::BY_HOUR:
        break;
    }
    return "true";
}

// A PostgreSQL array literal of texts; nullopt elements are NULL.
std::string ArrayLiteral(const std::vector<std::optional<std::string>>& values)
{
    std::string strOut = "{";
    for (std::size_t n = 0; n < values.size(); ++n) {
        if (n)
            strOut += ',';
        if (!values[n]) {
            strOut += "NULL";
            continue;
        }
        // Each text is quoted, so an empty one, a comma or the word NULL stays a value; inside the
        // quotes only the quote and the backslash need escaping. The values a"b and nullopt give
        // {"a\"b",NULL}.
        strOut += '"';
        for (const char c : *values[n]) {
            if (c == '"' || c == '\\')
                strOut += '\\';
            strOut += c;
        }
        strOut += '"';
    }
    return strOut + "}";
}

}  // namespace

PgParams FilterParams(const SRecordFilter& filter)
{
    // Sized to four up front, so an unset filter still holds its place as NULL.
    PgParams params(4);
    if (filter.optSinceMs)
        params[0] = RecordTimeText(*filter.optSinceMs);
    if (filter.optUntilMs)
        params[1] = RecordTimeText(*filter.optUntilMs);
    params[2] = filter.optStation;
    params[3] = filter.optImage;
    return params;
}

std::string DetailSql(ERecordGrouping eBy)
{
    // DetailCellOf() reads these columns by number, so both must change together. Grouping by h
    // and c as well puts each board in exactly one row, which is why rows can be added up for a
    // group and for the total alike.
    return std::string("SELECT k1, k2, extract(epoch FROM h)::bigint, c, count(*),"
                       " count(*) FILTER (WHERE result = 'passed'), count(*) FILTER (WHERE result = 'interrupted'),"
                       " floor(extract(epoch FROM min(time)) * 1000)::bigint,"
                       " floor(extract(epoch FROM max(time)) * 1000)::bigint, min(duration), max(duration),"
                       // The start as the file's reader computes it: double milliseconds less the duration's.
                       " min(floor(extract(epoch FROM time) * 1000)::bigint::double precision - duration * 1000)"
                       " FROM (SELECT ") +
           KeyColumns(eBy) + ", " + HOUR +
           " AS h, CASE WHEN result = 'failed' THEN cause END AS c, result, time, duration"
           " FROM quorvane.board_record WHERE " +
           FILTER + ") f GROUP BY k1, k2, h, c";
}

std::string MedianSql(ERecordGrouping eBy)
{
    const bool bHour = eBy == ERecordGrouping::BY_HOUR;
    const std::string strKeys = bHour ? std::string("NULL::text AS k1, NULL::text AS k2, ") + HOUR + " AS h"
                                      : std::string(KeyColumns(eBy)) + ", NULL::timestamp AS h";
    // Grouped by the indexed column alone where it can be, so a station's
    // rows come in the index's order and need no sort before their medians.
    const bool bTwoKeys = eBy == ERecordGrouping::BY_IMAGE;
    const std::string strGroup = eBy == ERecordGrouping::BY_NONE ? "GROUPING SETS (())"
                                 : bHour                          ? "GROUPING SETS ((h), ())"
                                 : bTwoKeys                       ? "GROUPING SETS ((k1, k2), ())"
                                                                  : "GROUPING SETS ((k1), ())";
    // GROUPING() is nonzero for columns left out of a row's grouping set, which marks the total's
    // row. A NULL key alone could not be told from a group whose own key is NULL.
    const std::string strTotal = eBy == ERecordGrouping::BY_NONE ? "true"
                                 : bHour                          ? "GROUPING(h) <> 0"
                                 : bTwoKeys                       ? "GROUPING(k1, k2) <> 0"
                                                                  : "GROUPING(k1) <> 0";
    const std::string strOut = eBy == ERecordGrouping::BY_NONE ? "NULL, NULL, NULL"
                               : bHour                          ? "NULL, NULL, extract(epoch FROM h)::bigint"
                               : bTwoKeys                       ? "k1, k2, NULL"
                                                                : "k1, NULL, NULL";
    return "SELECT " + strTotal + ", " + strOut +
           ", percentile_cont(0.5) WITHIN GROUP (ORDER BY duration) FROM (SELECT " + strKeys +
           ", duration FROM quorvane.board_record WHERE " + FILTER + ") f GROUP BY " + strGroup;
}

std::string OverviewMedianSql()
{
    // The two flags tell the rows apart: false and true is a station, true and false an hour, true
    // and true the total.
    return std::string("SELECT GROUPING(k1) <> 0, GROUPING(h) <> 0, k1, extract(epoch FROM h)::bigint,"
                       " percentile_cont(0.5) WITHIN GROUP (ORDER BY duration)"
                       " FROM (SELECT station AS k1, ") +
           HOUR + " AS h, duration FROM quorvane.board_record WHERE " + FILTER +
           ") f GROUP BY GROUPING SETS ((k1), (h), ())";
}

std::string SlowestSql(ERecordGrouping eBy)
{
    // Joins each cell to the boards of its hour with exactly its duration; DISTINCT ON then keeps
    // the first by time, and row_id decides between equal times. FILTER names time, station and
    // image without a prefix, so c must not have columns of those names.
    return std::string("SELECT DISTINCT ON (c.n) c.n, b.station, b.port,"
                       " floor(extract(epoch FROM b.time) * 1000)::bigint"
                       " FROM unnest($5::integer[], $6::bigint[], $7::double precision[], $8::text[], $9::text[])"
                       " AS c(n, h, d, k1, k2)"
                       " JOIN quorvane.board_record b ON b.time >= to_timestamp(c.h) AND"
                       " b.time < to_timestamp(c.h + 3600) AND b.duration = c.d WHERE ") +
           FILTER + " AND " + KeyMatch(eBy) + " ORDER BY c.n, b.time, b.row_id";
}

std::string BinSql()
{
    // Bins are counted from a duration of zero: with a width of 5, a duration of 42 falls into bin
    // 8. A bin without boards has no row, and interrupted boards count as not passed.
    return std::string("SELECT floor(duration / $5::double precision)::bigint AS bin,"
                       " count(*) FILTER (WHERE result = 'passed'), count(*) FILTER (WHERE result <> 'passed')"
                       " FROM quorvane.board_record WHERE ") +
           FILTER + " GROUP BY bin";
}

SDetailCell DetailCellOf(const CPgResult& result, int nRow)
{
    SDetailCell cell;
    cell.strK1 = result.Text(nRow, 0);
    cell.strK2 = result.Text(nRow, 1);
    cell.llHour = result.Int(nRow, 2);
    cell.bFailed = !result.IsNull(nRow, 3);
    cell.strCause = result.Text(nRow, 3);
    cell.llBoards = result.Int(nRow, 4);
    cell.llPassed = result.Int(nRow, 5);
    cell.llInterrupted = result.Int(nRow, 6);
    cell.llFirstMs = result.Int(nRow, 7);
    cell.llLastMs = result.Int(nRow, 8);
    cell.dFastest = result.Number(nRow, 9);
    // Column 10 is read twice: AddTo() compares the number, while the text goes back to the
    // server, where SlowestSql() tests for equality.
    cell.dSlowest = result.Number(nRow, 10);
    cell.strSlowest = result.Text(nRow, 10);
    cell.dFirstStartMs = result.Number(nRow, 11);
    return cell;
}

CFiguresBuilder::Key CFiguresBuilder::KeyOf(const std::string& strK1, const std::string& strK2, long long llHour) const
{
    // llHour is in seconds and is turned into milliseconds here. Add() and SetMedian() both build
    // their keys this way, so they meet in the same group.
    if (m_eBy == ERecordGrouping::BY_HOUR)
        return {HourText(llHour * 1000), ""};
    return {strK1, strK2};
}

void CFiguresBuilder::AddTo(SFigureTally& tally, const SDetailCell& cell)
{
    SRecordFigures& f = tally.figures;
    // Taken before the counts change: the first cell has to set the extremes outright, or a
    // minimum would be compared with a field that holds no board's value yet.
    const bool bFirst = f.llBoards == 0;
    f.llBoards += cell.llBoards;
    f.llPassed += cell.llPassed;
    f.llInterrupted += cell.llInterrupted;
    if (cell.bFailed) {
        f.llFailed += cell.llBoards;
        tally.causes[cell.strCause] += cell.llBoards;
    }
    f.llTimed += cell.llBoards;
    f.llFirstMs = bFirst ? cell.llFirstMs : std::min(f.llFirstMs, cell.llFirstMs);
    f.dFirstStartMs = bFirst ? cell.dFirstStartMs : std::min(f.dFirstStartMs, cell.dFirstStartMs);
    f.llLastMs = bFirst ? cell.llLastMs : std::max(f.llLastMs, cell.llLastMs);
    f.dFastest = bFirst ? cell.dFastest : std::min(f.dFastest, cell.dFastest);
    // The slowest board is in the earliest hour that has the slowest duration.
    if (bFirst || cell.dSlowest > f.dSlowest || (cell.dSlowest == f.dSlowest && cell.llHour < tally.llSlowHour)) {
        // The rows come in no set order, so a tie goes to the earlier hour: with 40.0 in hours
        // 7200 and 3600, 3600 is kept whichever came first. Number, text and hour change together
        // because they describe one cell.
        f.dSlowest = cell.dSlowest;
        tally.strSlowest = cell.strSlowest;
        tally.llSlowHour = cell.llHour;
    }
    f.bHasTimes = true;
}

void CFiguresBuilder::Add(const SDetailCell& cell)
{
    AddTo(m_total, cell);
    if (m_eBy != ERecordGrouping::BY_NONE)
        AddTo(m_groups[KeyOf(cell.strK1, cell.strK2, cell.llHour)], cell);
}

void CFiguresBuilder::SetMedian(bool bTotal, const std::string& strK1, const std::string& strK2, long long llHour,
                                double dMedian)
{
    if (bTotal) {
        m_total.figures.dMedian = dMedian;
        return;
    }
    // Looked up, not created: a median without detail rows would otherwise make a group with no
    // boards.
    const auto it = m_groups.find(KeyOf(strK1, strK2, llHour));
    if (it != m_groups.end())
        it->second.figures.dMedian = dMedian;
}

bool CFiguresBuilder::SlowestParams(PgParams& params)
{
    m_cells.clear();
    if (m_total.figures.llBoards == 0)
        return false;
    std::vector<std::optional<std::string>> numbers, hours, durations, k1s, k2s;
    const auto add = [&](SFigureTally& tally, const std::optional<std::string>& optK1,
                         const std::optional<std::string>& optK2) {
        numbers.emplace_back(std::to_string(m_cells.size()));
        hours.emplace_back(std::to_string(tally.llSlowHour));
        durations.emplace_back(tally.strSlowest);
        k1s.push_back(optK1);
        k2s.push_back(optK2);
        // The pointer stays good because map nodes do not move, but the builder must not be moved
        // or copied before SetSlowest() is done.
        m_cells.push_back(&tally);
    };
    // The total is cell 0 and has no keys, which KeyMatch() takes as any group; two stations would
    // be cells 1 and 2.
    add(m_total, std::nullopt, std::nullopt);
    if (m_eBy != ERecordGrouping::BY_NONE) {
        for (auto& [key, tally] : m_groups)
            add(tally, key.first, key.second);
    }
    for (const auto* pValues : {&numbers, &hours, &durations, &k1s, &k2s})
        params.emplace_back(ArrayLiteral(*pValues));
    return true;
}

void CFiguresBuilder::SetSlowest(int nCell, const std::string& strStation, const std::string& strPort, long long llMs)
{
    // The number comes back in a row of the server's, so one outside the cells of the last
    // SlowestParams() is dropped.
    if (nCell < 0 || static_cast<std::size_t>(nCell) >= m_cells.size())
        return;
    SRecordFigures& f = m_cells[static_cast<std::size_t>(nCell)]->figures;
    f.strSlowestStation = strStation;
    f.strSlowestPort = strPort;
    f.llSlowestMs = llMs;
}

SRecordFigures CFiguresBuilder::Finished(const SFigureTally& tally)
{
    // Works on a copy, so the causes are appended once to each returned value and the tally stays
    // as it was.
    SRecordFigures f = tally.figures;
    for (const auto& [strCause, llBoards] : tally.causes)
        f.failedByCause.push_back({strCause, llBoards});
    SortCauses(f.failedByCause);
    return f;
}

SRecordFigures CFiguresBuilder::Total() const { return Finished(m_total); }

std::vector<SRecordFigures> CFiguresBuilder::Groups() const
{
    std::vector<SRecordFigures> groups;
    if (m_eBy == ERecordGrouping::BY_NONE)
        return groups;
    for (const auto& [key, tally] : m_groups) {
        groups.push_back(Finished(tally));
        groups.back().strKey = key.first;
        groups.back().strSha256 = key.second;
    }
    return groups;
}
