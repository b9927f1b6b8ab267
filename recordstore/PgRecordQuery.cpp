/*
 * Answers summaries and overviews of the board records by running several statements in one
 * transaction and combining their rows. Open() parses the URI, connects and checks the schema's
 * version, and returns an object only if all of that worked. Summarize() and Overview() then call
 * Begin(), gather details, medians and slowest boards through CFiguresBuilder, and finish with
 * End(); Overview() also counts duration bins. A query runs only if the ones before it succeeded,
 * so strError keeps the first failure.
 */
#include "PgRecordQuery.h"

#include "PgSchema.h"
#include "RecordNumber.h"

namespace {

// Room for the medians' sort in memory, in this transaction only.
const char* const WORK_MEM = "SET LOCAL work_mem = '64MB'";

}  // namespace

// The link holds a reference to m_target, so Connect() uses what Open() parses into it later.
CPgRecordQuery::CPgRecordQuery() : m_link(m_target) {}

std::unique_ptr<CPgRecordQuery> CPgRecordQuery::Open(const std::string& strUri, std::chrono::milliseconds connectWait,
                                                     std::string& strError, std::function<bool()> pfnInterrupted)
{
    std::unique_ptr<CPgRecordQuery> pQuery(new CPgRecordQuery());
    if (pfnInterrupted)
        pQuery->SetInterrupted(std::move(pfnInterrupted));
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
    // Only a newer schema is refused; the same or an older version goes on.
    if (nVersion > RECORD_SCHEMA_VERSION) {
        strError = pQuery->Name() + ": the records' schema there is version " + std::to_string(nVersion) +
                   ", newer than this program's " + std::to_string(RECORD_SCHEMA_VERSION);
        return nullptr;
    }
    return pQuery;
}

bool CPgRecordQuery::Begin(std::string& strError)
{
    // The server gives up when this side does.
    CPgResult result;
    // BEGIN has to come first, since SET LOCAL and the true in set_config() hold only within a
    // transaction. REPEATABLE READ gives the statements that follow one snapshot, so counts,
    // medians and bins agree even while boards are being recorded. set_config() is used because
    // SET takes no parameters.
    return m_link.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", m_statementWait, strError) ==
               EPgOutcome::PG_OK &&
           m_link.Exec(WORK_MEM, m_statementWait, strError) == EPgOutcome::PG_OK &&
           m_link.Exec("SELECT set_config('statement_timeout', $1, true)",
                       {std::to_string(m_statementWait.count())}, m_statementWait, result,
                       strError) == EPgOutcome::PG_OK;
}

void CPgRecordQuery::End()
{
    std::string strIgnored;
    // A lost link is closed already, so there is nothing to send. After a refused statement the
    // server ends the transaction as a rollback. The error is dropped so that the caller's
    // strError keeps the first cause.
    if (m_link.Connected())
        m_link.Exec("COMMIT", m_statementWait, strIgnored);
}

bool CPgRecordQuery::Run(const std::string& strSql, const PgParams& params, CPgResult& result, std::string& strError)
{
    return m_link.Exec(strSql, params, m_statementWait, result, strError) == EPgOutcome::PG_OK;
}

bool CPgRecordQuery::Details(const SRecordFilter& filter, ERecordGrouping eBy,
                             const std::vector<CFiguresBuilder*>& builders, std::string& strError)
{
    CPgResult result;
    if (!Run(DetailSql(eBy), FilterParams(filter), result, strError))
        return false;
    for (int nRow = 0; nRow < result.Rows(); ++nRow) {
        const SDetailCell cell = DetailCellOf(result, nRow);
        // Each builder files the same cell under its own grouping. A row grouped by station also
        // carries its hour, which lets one query serve both of Overview()'s builders.
        for (CFiguresBuilder* pBuilder : builders)
            pBuilder->Add(cell);
    }
    return true;
}

bool CPgRecordQuery::Slowest(const SRecordFilter& filter, ERecordGrouping eBy, CFiguresBuilder& builder,
                             std::string& strError)
{
    // The filter's four values go in first, so that those appended by SlowestParams() become $5 to
    // $9. Without boards there is nothing to look up, which counts as success.
    PgParams params = FilterParams(filter);
    if (!builder.SlowestParams(params))
        return true;
    CPgResult result;
    if (!Run(SlowestSql(eBy), params, result, strError))
        return false;
    for (int nRow = 0; nRow < result.Rows(); ++nRow)
        builder.SetSlowest(static_cast<int>(result.Int(nRow, 0)), result.Text(nRow, 1), result.Text(nRow, 2),
                           result.Int(nRow, 3));
    return true;
}

bool CPgRecordQuery::Bins(const SRecordFilter& filter, SRecordOverview& overview, std::string& strError)
{
    PlanDurationBins(overview);
    if (overview.durations.empty())
        return true;
    PgParams params = FilterParams(filter);
    params.push_back(ExactNumber(overview.dBinWidth));
    CPgResult result;
    if (!Run(BinSql(), params, result, strError))
        return false;
    // The server counts bins from zero, the list starts at the fastest board's bin: if that is 8,
    // the server's bin 10 belongs in durations[2].
    const long long llFirst = DurationBinOf(overview.total.dFastest, overview.dBinWidth);
    for (int nRow = 0; nRow < result.Rows(); ++nRow) {
        const long long llBin = result.Int(nRow, 0) - llFirst;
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
    CFiguresBuilder builder(eBy);
    CPgResult medians;
    // Details come before the medians, as SetMedian() skips a group that has no cell yet.
    bool bOk = Details(filter, eBy, {&builder}, strError) && Run(MedianSql(eBy), FilterParams(filter), medians, strError);
    // A boolean arrives in text form, "t" for true.
    for (int nRow = 0; bOk && nRow < medians.Rows(); ++nRow)
        builder.SetMedian(medians.Text(nRow, 0) == "t", medians.Text(nRow, 1), medians.Text(nRow, 2),
                          medians.Int(nRow, 3), medians.Number(nRow, 4));
    bOk = bOk && Slowest(filter, eBy, builder, strError);
    // Also run after a failed query, so that a link still connected is not left inside the
    // transaction. The figures are filled in either way and count only when true is returned.
    End();
    summary.total = builder.Total();
    summary.groups = builder.Groups();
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
    if (!Begin(strError))
        return false;
    // The total comes from the stations' builder, so that one gets the total's median and the
    // slowest boards; of the hours' builder only the groups are used.
    CFiguresBuilder stations(ERecordGrouping::BY_STATION), hours(ERecordGrouping::BY_HOUR);
    CPgResult medians;
    bool bOk = Details(filter, ERecordGrouping::BY_STATION, {&stations, &hours}, strError) &&
               Run(OverviewMedianSql(), FilterParams(filter), medians, strError);
    for (int nRow = 0; bOk && nRow < medians.Rows(); ++nRow) {
        const bool bNoStation = medians.Text(nRow, 0) == "t", bNoHour = medians.Text(nRow, 1) == "t";
        const double dMedian = medians.Number(nRow, 4);
        if (bNoStation && bNoHour)
            stations.SetMedian(true, "", "", 0, dMedian);
        else if (!bNoStation)
            stations.SetMedian(false, medians.Text(nRow, 2), "", 0, dMedian);
        else
            hours.SetMedian(false, "", "", medians.Int(nRow, 3), dMedian);
    }
    bOk = bOk && Slowest(filter, ERecordGrouping::BY_STATION, stations, strError);
    overview.total = stations.Total();
    overview.byStation = stations.Groups();
    overview.byHour = hours.Groups();
    for (SRecordFigures& hour : overview.byHour)
        hour.failedByCause.clear();  // the report shows an hour's yield, not its causes
    // Needs overview.total, whose fastest duration places the first bin, and has to run before
    // End() to count in the same snapshot.
    bOk = bOk && Bins(filter, overview, strError);
    End();
    return bOk;
}
