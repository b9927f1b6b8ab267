// The questions answered by the server, against the same questions counted
// from the records one by one (as a results file's reader does).
#include "PgRecordQuery.h"
#include "PgStoreTestBase.h"
#include "RecordLine.h"
#include "RecordTally.h"
#include "SameFigures.h"

namespace {

using namespace std::chrono_literals;

// Checks that the figures the server computes match those counted record by record in memory. Each
// comparing test makes records, sends them through StoreAll, then asks a CPgRecordQuery and feeds
// the same records to a local tally. StoreAll must come before Query, because opening a query on a
// database without records fails.
class PgRecordQueryTest : public PgStoreTestBase {
protected:
    // Stores the records through a station's store.
    void StoreAll(const std::vector<STestRecord>& records)
    {
        auto pStore = Open(Settings(Db().Uri(), "fill.spool"));
        for (const STestRecord& record : records)
            StoreOk(*pStore, TestRecordLine(record));
        // The flush has to succeed before a test queries: a record still on its way would be
        // counted by the tally but not by the server.
        ASSERT_TRUE(pStore->Flush(60s)) << pStore->Status().strProblem;
    }
    std::unique_ptr<CPgRecordQuery> Query()
    {
        std::string strError;
        auto pQuery = CPgRecordQuery::Open(Db().Uri(), 10s, strError);
        // An ASSERT macro returns void and cannot stand in a function that returns a value, so
        // callers assert the pointer themselves before using it.
        EXPECT_TRUE(pQuery) << strError;
        return pQuery;
    }
    // Parses the same line text that StoreAll stores, so both sides start from identical input,
    // including whatever the line format does to a value.
    static SRecordFacts Facts(const STestRecord& record)
    {
        SStoreRecord parsed;
        std::string strError;
        EXPECT_TRUE(ParseRecordLine(TestRecordLine(record), parsed, strError)) << strError;
        return FactsOf(parsed);
    }
};

TEST_F(PgRecordQueryTest, TheServersAnswersAreTheFileReadersAnswers)
{
    const auto records = MixedRecords(800, 4, 30, 7, "m");
    StoreAll(records);
    auto pQuery = Query();
    ASSERT_TRUE(pQuery);
    std::vector<std::pair<std::string, SRecordFilter>> filters(6);
    filters[0].first = "everything";
    filters[1].first = "a window of ten hours";
    // Rounds the first record's time down to the full hour, then adds five hours. For example
    // 7500000 loses its remainder of 300000, giving 7200000, and the window starts at 25200000 and
    // ends at 61200000.
    filters[1].second.optSinceMs = records[0].llTimeMs - records[0].llTimeMs % 3600000 + 5 * 3600000;
    filters[1].second.optUntilMs = *filters[1].second.optSinceMs + 10 * 3600000;
    filters[2].first = "one station";
    filters[2].second.optStation = "station-2";
    filters[3].first = "one image";
    filters[3].second.optImage = "image.hex";
    filters[4].first = "a station since an hour";
    filters[4].second.optStation = "station-3";
    // Reuses the start worked out for the second filter, so that one must be filled first. With no
    // end set, this window stays open.
    filters[4].second.optSinceMs = filters[1].second.optSinceMs;
    filters[5].first = "nothing matches";
    filters[5].second.optStation = "no such station";
    for (const ERecordGrouping eBy : {ERecordGrouping::BY_NONE, ERecordGrouping::BY_STATION, ERecordGrouping::BY_IMAGE,
                                      ERecordGrouping::BY_HOUR, ERecordGrouping::BY_CAUSE}) {
        for (const auto& [strName, filter] : filters) {
            // A tally belongs to one filter and one grouping, so each of the 30 combinations
            // counts afresh.
            CRecordTally tally(filter, eBy);
            for (const STestRecord& record : records)
                tally.Add(Facts(record));
            SRecordSummary fromServer;
            std::string strError;
            ASSERT_TRUE(pQuery->Summarize(filter, eBy, fromServer, strError)) << strError;
            ExpectSameSummary(fromServer, tally.Summary(),
                              std::string("by ") + RecordGroupingName(eBy) + ", " + strName);
        }
    }
}

TEST_F(PgRecordQueryTest, TheReportsFiguresAreTheSameFromBothSides)
{
    const auto records = MixedRecords(500, 5, 12, 11, "o");
    StoreAll(records);
    auto pQuery = Query();
    ASSERT_TRUE(pQuery);
    SRecordFilter filter;
    filter.optImage = "image.hex";
    COverviewTally tally(filter);
    for (const STestRecord& record : records)
        tally.Add(Facts(record));
    SRecordOverview fromServer;
    std::string strError;
    ASSERT_TRUE(pQuery->Overview(filter, fromServer, strError)) << strError;
    const SRecordOverview fromRecords = tally.Overview("", 0);
    ExpectSameOverview(fromServer, fromRecords);
    // Each counted board must fall into exactly one duration bin, so passed and not passed over
    // all bins add up to the total.
    long long llBinned = 0;
    for (const SDurationBin& bin : fromServer.durations)
        llBinned += bin.llPassed + bin.llNotPassed;
    EXPECT_EQ(llBinned, fromServer.total.llBoards);
    EXPECT_EQ(fromServer.strSource, pQuery->Name());
}

TEST_F(PgRecordQueryTest, FilterValuesAreValuesNeverSql)
{
    STestRecord odd;
    odd.strId = "odd";
    // Pasted unescaped between quotes, this name would turn the condition into one true for every
    // row, and both records would count instead of one.
    odd.strStation = "x' OR '1'='1";
    STestRecord plain;
    plain.strId = "plain";
    StoreAll({odd, plain});
    auto pQuery = Query();
    ASSERT_TRUE(pQuery);
    SRecordFilter filter;
    filter.optStation = "x' OR '1'='1";
    SRecordSummary summary;
    std::string strError;
    ASSERT_TRUE(pQuery->Summarize(filter, ERecordGrouping::BY_STATION, summary, strError)) << strError;
    EXPECT_EQ(summary.total.llBoards, 1);
    ASSERT_EQ(summary.groups.size(), 1u);
    EXPECT_EQ(summary.groups[0].strKey, "x' OR '1'='1");
    filter.optStation = "' OR true; --";
    // The summary still holds one group from the previous call, so the empty groups below also
    // show that old results are replaced.
    ASSERT_TRUE(pQuery->Summarize(filter, ERecordGrouping::BY_NONE, summary, strError)) << strError;
    EXPECT_EQ(summary.total.llBoards, 0);
    EXPECT_FALSE(summary.total.bHasTimes);
    EXPECT_TRUE(summary.groups.empty());
}

TEST_F(PgRecordQueryTest, ADatabaseWithoutRecordsOrServerIsSaid)
{
    std::string strError;
    // Nothing was stored in this test, so the server can be reached but opening must still fail
    // with its own message.
    EXPECT_FALSE(CPgRecordQuery::Open(Db().Uri(), 10s, strError));
    EXPECT_NE(strError.find("holds no board records"), std::string::npos) << strError;
    EXPECT_FALSE(CPgRecordQuery::Open("postgresql://postgres@127.0.0.1:1/x", 5s, strError));
    EXPECT_NE(strError.find("cannot connect to postgresql://postgres@127.0.0.1:1/x"), std::string::npos) << strError;
    EXPECT_FALSE(CPgRecordQuery::Open("postgresql://h/x?bogus=1", 5s, strError));
    EXPECT_NE(strError.find("bogus"), std::string::npos) << strError;
}

}  // namespace
