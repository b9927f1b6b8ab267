// The report as people see it: made from the server's answer, opened in
// headless Chromium, its numbers read back from the page the browser built
// and held against the records; a screenshot is kept beside the test
// (report.png) to look at.
#include <sys/stat.h>

#include "PgRecordQuery.h"
#include "PgStoreTestBase.h"
#include "RecordLine.h"
#include "RecordReportHtml.h"
#include "RecordTally.h"
#include "ReportPage.h"
#include "SameFigures.h"

namespace {

using namespace std::chrono_literals;

// Adds one browser run to the database fixture, so that a test can fill a store, write the report
// and read it back through Chromium under one temporary folder.
class ReportBrowserTest : public PgStoreTestBase {
protected:
    // A failed run is recorded here with the browser's own message, and the flag goes back so that
    // the caller's ASSERT_TRUE can end the test. An ASSERT would not compile in here, because it
    // needs a function that returns void. Both runs of the test use the same profile folder under
    // m_strDir.
    bool Browse(const std::vector<std::string>& what, const std::string& strPage, std::string& strOut)
    {
        std::string strError;
        const bool bOk = BrowseReport(what, strPage, m_strDir + "/chromium-profile", strOut, strError);
        EXPECT_TRUE(bOk) << strError;
        return bOk;
    }
};

TEST_F(ReportBrowserTest, ThePageShowsTheRecordsNumbersInABrowser)
{
    struct stat st{};
    ASSERT_EQ(stat(REPORT_BROWSER, &st), 0) << "Debian's chromium is needed: scripts/setup.sh installs it";
    auto records = MixedRecords(600, 5, 16, 3, "h");
    // Records 0, 5, 10 and so on get a station name with markup, an ampersand and quotes. The page
    // has to escape it, and the row key read back must still equal the plain name.
    for (std::size_t n = 0; n < records.size(); n += 5)
        records[n].strStation = "<b>St&tion \"5\"</b>";
    {
        // The block destroys the store before the query is opened, so the figures are read with no
        // writer at work.
        auto pStore = Open(Settings(Db().Uri()));
        for (const STestRecord& record : records)
            StoreOk(*pStore, TestRecordLine(record));
        // Store only takes a record; without this wait the overview could be asked for before all
        // of them are delivered, and its counts would fall short.
        ASSERT_TRUE(pStore->Flush(60s)) << pStore->Status().strProblem;
    }
    std::string strError;
    auto pQuery = CPgRecordQuery::Open(Db().Uri(), 10s, strError);
    ASSERT_TRUE(pQuery) << strError;
    SRecordOverview overview;
    ASSERT_TRUE(pQuery->Overview({}, overview, strError)) << strError;
    const std::string strPage = std::string(QV_TEST_OUTPUT_DIR) + "/report.html";
    ASSERT_TRUE(WriteRecordReportHtml(strPage, overview, strError)) << strError;

    // The figures the records give, counted here one by one.
    COverviewTally tally({});
    for (const STestRecord& record : records) {
        SStoreRecord parsed;
        // The tally is fed from the same line text that was stored, so both sides start from equal
        // input and only the counting differs.
        ASSERT_TRUE(ParseRecordLine(TestRecordLine(record), parsed, strError));
        tally.Add(FactsOf(parsed));
    }
    const SRecordOverview expected = tally.Overview("", 0);

    std::string strDom;
    ASSERT_TRUE(Browse({"--dump-dom"}, strPage, strDom));
    EXPECT_EQ(strDom.find("<script"), std::string::npos);
    EXPECT_EQ(strDom.find("<b>"), std::string::npos);  // a station's name stays text
    const PageNumbers numbers = NumbersOnPage(strDom);
    // Ends the test here when the table is missing, since at() below would throw; the start of the
    // page goes into the message.
    ASSERT_EQ(numbers.count("station-table"), 1u) << strDom.substr(0, 2000);
    const auto& stations = numbers.at("station-table");
    // The extra row is the one for all stations, which has an empty key and is checked separately
    // below.
    EXPECT_EQ(stations.size(), expected.byStation.size() + 1);
    // A station without a row is passed on as an empty map, so ExpectPageRow names it as missing
    // and the loop goes on to the next station.
    for (const SRecordFigures& station : expected.byStation)
        ExpectPageRow(stations.count(station.strKey) ? stations.at(station.strKey) : std::map<std::string, std::string>{},
                  station, "station " + station.strKey);
    ExpectPageRow(stations.at(""), expected.total, "all stations");
    const auto& hours = numbers.at("hour-table");
    EXPECT_EQ(hours.size(), expected.byHour.size());
    for (const SRecordFigures& hour : expected.byHour)
        ExpectPageRow(hours.count(hour.strKey) ? hours.at(hour.strKey) : std::map<std::string, std::string>{}, hour,
                  "hour " + hour.strKey);
    const auto& causes = numbers.at("cause-table");
    ASSERT_EQ(causes.size(), expected.total.failedByCause.size());
    for (const SCauseCount& cause : expected.total.failedByCause)
        EXPECT_EQ(causes.at(cause.strCause).at("boards"), std::to_string(cause.llBoards)) << cause.strCause;
    // The charts are there, a bar for each hour, station and cause.
    EXPECT_EQ(CountOf(strDom, "<figure class=\"chart\""), 5u);
    EXPECT_EQ(CountOf(strDom, "<svg"), 5u);
    const std::size_t nYield = strDom.find("id=\"yield-per-hour\"");
    const std::size_t nCauses = strDom.find("id=\"failures-by-cause\"");
    ASSERT_NE(nYield, std::string::npos);
    ASSERT_NE(nCauses, std::string::npos);
    // Bars are counted only in the text between the two ids, so the yield chart has to stand
    // before the causes chart with no other bars between them.
    EXPECT_EQ(CountOf(strDom.substr(nYield, nCauses - nYield), "<g class=\"bar\">"), expected.byHour.size());

    const std::string strShot = std::string(QV_TEST_OUTPUT_DIR) + "/report.png";
    // Removes the picture of an earlier run, so that the stat below proves that this run wrote
    // one. It does not matter if there was none.
    unlink(strShot.c_str());
    std::string strIgnored;
    ASSERT_TRUE(Browse({"--screenshot=" + strShot, "--window-size=1280,1900"}, strPage, strIgnored));
    ASSERT_EQ(stat(strShot.c_str(), &st), 0) << "no screenshot";
    EXPECT_GT(st.st_size, 20000) << "an empty page is smaller";
}

}  // namespace
