// A million records in the database (made by the server with
// generate_series: 8 stations, a month, three images, failures with causes),
// then the questions: by station (goal: under 2 s), the other groupings,
// and the HTML report written (goal: under 5 s).
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "PgRecordQuery.h"
#include "PgRecordStore.h"
#include "RecordBench.h"
#include "RecordReportHtml.h"

namespace {

// Goes into LOAD_SQL as $1 and is the row count the load must reach to pass.
constexpr long long RECORDS = 1000000;
// Each question is asked this often and its median reported, so one slow run does not decide the
// figure.
constexpr int RUNS = 3;

// Everything is derived from g, so each load gives the same rows. Times are 2.592 s apart: a
// million of them span 30 days. Of every 20 records 17 pass, two fail and one is interrupted. For
// a failure, g / 20 % 4 + 1 picks the cause from a 1-based array: g = 57 leaves 17, a failure, and
// 57 / 20 = 2 gives element 3, 'no-response'. Images are other.hex and image.hex with two
// different hashes. The inner SELECT works out each value once, so the columns and the JSON record
// agree.
const char* const LOAD_SQL =
    "INSERT INTO quorvane.board_record (record_id, time, station, port, device, by_id, unit, image, image_size,"
    " image_sha256, lines_sent, lines_total, duration, result, exit, cause, message, version, commands, record)"
    " SELECT r.id, r.t, r.station, r.port, r.port, '', 0, r.image, 9216, r.sha, r.sent, 386, r.duration, r.result,"
    " r.exit, r.cause, '', 'ZR-2.07-SIM', 'reset flash image.hex start',"
    " json_build_object('id', r.id, 'time', to_char(r.t AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
    "  'station', r.station, 'port', r.port, 'device', r.port, 'by_id', '', 'unit', 0, 'image', r.image,"
    "  'image_size', 9216, 'image_sha256', r.sha, 'lines_sent', r.sent, 'lines_total', 386, 'duration', r.duration,"
    "  'result', r.result, 'exit', r.exit, 'cause', r.cause, 'message', '', 'version', 'ZR-2.07-SIM',"
    "  'commands', 'reset flash image.hex start')"
    " FROM (SELECT 'bench-' || g AS id,"
    "  timestamptz '2026-11-01 00:00:00Z' + g * interval '2.592 seconds' AS t,"
    "  'station-' || (g % 8 + 1) AS station, '/dev/ttyUSB' || (g % 32) AS port,"
    "  CASE WHEN g % 3 = 0 THEN 'other.hex' ELSE 'image.hex' END AS image,"
    "  repeat(CASE WHEN g % 3 = 1 THEN 'b' ELSE 'a' END, 64) AS sha,"
    "  CASE WHEN g % 20 < 17 THEN 386 ELSE (g % 386) END AS sent,"
    "  8 + ((g * 7919) % 600) / 100.0 + (g % 8) * 0.05 AS duration,"
    "  CASE WHEN g % 20 < 17 THEN 'passed' WHEN g % 20 < 19 THEN 'failed' ELSE 'interrupted' END AS result,"
    "  CASE WHEN g % 20 < 17 THEN 0 WHEN g % 20 < 19 THEN 5 ELSE 130 END AS exit,"
    "  CASE WHEN g % 20 < 17 THEN 'none' WHEN g % 20 = 19 THEN 'interrupted'"
    "   ELSE (ARRAY['board-error', 'timeout', 'no-response', 'device-gone'])[g / 20 % 4 + 1] END AS cause"
    "  FROM generate_series(1, $1::bigint) AS g) r";

}  // namespace

bool MeasureMillion(SBenchContext& context)
{
    std::fprintf(stderr, "bench: loading %lld records\n", RECORDS);
    CPgTestDatabase db(*context.pServer);
    std::string strError;
    if (!db.Create(strError)) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    {
        // The schema as a station makes it.
        SStoreSettings settings;
        settings.strUri = db.Uri();
        settings.strSpoolPath = context.strWorkDir + "/million.spool";
        // Opened only for its effect on the database; the store is gone again at the end of this
        // block, before the load begins.
        auto pStore = CPgRecordStore::Open(settings, strError);
        const auto tpEnd = BenchClock::now() + std::chrono::seconds(20);
        // A store that did not open skips the wait. Without the table the INSERT below fails, and
        // that is where the error is reported.
        while (pStore && !pStore->Status().bServerAnswers && BenchClock::now() < tpEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CPgTarget target;
    target.Parse(db.Uri(), strError);
    CPgLink link(target);
    if (!link.Connect(std::chrono::seconds(10), strError)) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    // The time taken from here covers both the INSERT and the VACUUM.
    const auto tpLoad = BenchClock::now();
    CPgResult result;
    // The VACUUM runs only if the load succeeded, and strError then belongs to the step that
    // failed. It is a call of its own because PostgreSQL refuses VACUUM inside a transaction
    // block.
    if (link.Exec(LOAD_SQL, {std::to_string(RECORDS)}, std::chrono::minutes(10), result, strError) !=
            EPgOutcome::PG_OK ||
        // What autovacuum does after a load: the visibility map lets the questions read the index alone.
        link.Exec("VACUUM ANALYZE quorvane.board_record", std::chrono::minutes(5), strError) != EPgOutcome::PG_OK) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    const double dLoadS = Ms(BenchClock::now() - tpLoad) / 1000;
    const long long llRows = db.Number("SELECT count(*) FROM quorvane.board_record");
    context.rows.push_back({"1,000,000 records loaded (generate_series, indexes on, then VACUUM ANALYZE)",
                            std::to_string(llRows) + " rows in " + Fixed(dLoadS, 1) + " s", "", llRows == RECORDS});

    // db must still be alive here, as the questions go to the database it made.
    return MeasureQuestions(context, db.Uri());
}

// Returns false only when the database cannot be opened for queries. A question that fails or
// misses its goal becomes a row marked as not passed, and the remaining questions are still asked.
bool MeasureQuestions(SBenchContext& context, const std::string& strUri)
{
    std::string strError;
    auto pQuery = CPgRecordQuery::Open(strUri, std::chrono::seconds(10), strError);
    if (!pQuery) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    // Gives the median in milliseconds, or -1 as soon as one run fails. It is written -1.0 because
    // both return statements of the lambda must deduce the same type, double.
    const auto timeIt = [&](const auto& question) {
        std::vector<double> runs;
        for (int n = 0; n < RUNS; ++n) {
            const auto tpStart = BenchClock::now();
            if (!question())
                return -1.0;
            runs.push_back(Ms(BenchClock::now() - tpStart));
        }
        return Percentile(runs, 50);
    };
    for (const ERecordGrouping eBy : {ERecordGrouping::BY_STATION, ERecordGrouping::BY_NONE, ERecordGrouping::BY_IMAGE,
                                      ERecordGrouping::BY_HOUR, ERecordGrouping::BY_CAUSE}) {
        SRecordSummary summary;
        const double dMs = timeIt([&] { return pQuery->Summarize({}, eBy, summary, strError); });
        const bool bStation = eBy == ERecordGrouping::BY_STATION;
        // Only the station grouping has a time limit; the others pass if they were answered. A
        // median of 1500 ms is shown as 1.50 s and passes, while exactly 2000 ms does not.
        context.rows.push_back({std::string("results --by ") + RecordGroupingName(eBy),
                                dMs < 0 ? strError
                                        : Fixed(dMs / 1000, 2) + " s (median of " + std::to_string(RUNS) + "), " +
                                              std::to_string(summary.groups.size()) + " groups, " +
                                              std::to_string(summary.total.llBoards) + " boards",
                                bStation ? "< 2 s" : "", dMs >= 0 && (!bStation || dMs < 2000)});
    }
    SRecordSummary oneStation;
    SRecordFilter filter;
    filter.optStation = "station-3";
    // The first number is the moment the loaded times count from, so this is a week into the data.
    // A day holds 86,400 / 2.592, about 33,333 records, and one in eight is from station-3: some
    // 4,167 boards are to be expected in the row below.
    filter.optSinceMs = 1793491200000LL + 7LL * 24 * 3600 * 1000;  // 2026-11-08T00:00Z
    filter.optUntilMs = *filter.optSinceMs + 24LL * 3600 * 1000;
    const double dFiltered = timeIt([&] { return pQuery->Summarize(filter, ERecordGrouping::BY_HOUR, oneStation, strError); });
    context.rows.push_back({"results --station --since --until (a day) --by hour",
                            Fixed(dFiltered, 1) + " ms, " + std::to_string(oneStation.total.llBoards) + " boards", "",
                            dFiltered >= 0});
    const std::string strReport = "/tmp/recordstore-bench-report.html";
    // Each run covers both the database query and the writing of the file. If the query fails
    // nothing is written, and strError holds the reason of whichever step failed.
    const double dReportMs = timeIt([&] {
        SRecordOverview overview;
        return pQuery->Overview({}, overview, strError) && WriteRecordReportHtml(strReport, overview, strError);
    });
    // The struct keyword is needed because plain stat names the function. Zeroed first, so a
    // failed call shows 0 KB.
    struct stat st {};
    stat(strReport.c_str(), &st);
    context.rows.push_back({"the HTML report written",
                            dReportMs < 0 ? strError
                                          : Fixed(dReportMs / 1000, 2) + " s, " +
                                                std::to_string(st.st_size / 1024) + " KB (" + strReport + ")",
                            "< 5 s", dReportMs >= 0 && dReportMs < 5000});
    // True means the questions were asked; whether the goals were met is in the rows.
    return true;
}
