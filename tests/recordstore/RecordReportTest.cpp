// The report page and the figures beneath it, without a server: texts from
// records escaped, nothing fetched, an empty answer drawn as such.
#include <gtest/gtest.h>


#include "PgTestKit.h"
#include "RecordLine.h"
#include "RecordReportHtml.h"
#include "RecordTally.h"
#include "SvgChart.h"

namespace {

SRecordOverview OverviewOf(const std::vector<STestRecord>& records)
{
    COverviewTally tally({});
    for (const STestRecord& record : records) {
        SStoreRecord parsed;
        std::string strError;
        EXPECT_TRUE(ParseRecordLine(TestRecordLine(record), parsed, strError)) << strError;
        tally.Add(FactsOf(parsed));
    }
    return tally.Overview("postgresql://station@db.example/line", 1797633065123);
}

TEST(RecordReport, TextsFromRecordsAreEscapedEverywhere)
{
    auto records = MixedRecords(40, 2, 3, 5, "e");
    const std::string strHostile = "<script>alert('x')</script>&\"<img src=http://evil.example/x.png>\x01";
    for (std::size_t n = 0; n < records.size(); n += 3) {
        records[n].strStation = strHostile;
        records[n].strPort = strHostile;
        if (records[n].strResult == "failed")
            records[n].strCause = strHostile;
    }
    records[0].strResult = "failed";
    records[0].strCause = strHostile;
    const std::string strPage = RecordReportHtml(OverviewOf(records));
    EXPECT_EQ(strPage.find("<script"), std::string::npos);
    EXPECT_EQ(strPage.find("<img"), std::string::npos);
    EXPECT_EQ(strPage.find('\x01'), std::string::npos);
    EXPECT_NE(strPage.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;&lt;img"), std::string::npos);
    // Nothing from elsewhere: no attribute names an address but the SVG
    // namespace, and nothing loads (an address in a station's name is text).
    const std::string strNamespace = "=\"http://www.w3.org/2000/svg\"";
    for (const char* pszStart : {"=\"http:", "=\"https:", "=\"//"}) {
        for (std::size_t n = strPage.find(pszStart); n != std::string::npos; n = strPage.find(pszStart, n + 1))
            EXPECT_EQ(strPage.compare(n, strNamespace.size(), strNamespace), 0) << strPage.substr(n, 60);
    }
    for (const char* pszLoad : {"src=\"", "href=\"", "url(", "@import", "<link", "<iframe", "<object"})
        EXPECT_EQ(strPage.find(pszLoad), std::string::npos) << pszLoad;
    EXPECT_NE(strPage.find("Content-Security-Policy"), std::string::npos);
}

TEST(RecordReport, NoBoardsIsDrawnAsNoBoards)
{
    const std::string strPage = RecordReportHtml(OverviewOf({}));
    EXPECT_NE(strPage.find("no boards"), std::string::npos);
    EXPECT_EQ(strPage.find("nan"), std::string::npos);
    EXPECT_EQ(strPage.find("inf"), std::string::npos);
    EXPECT_NE(strPage.find("<dd data-field=\"boards\">0</dd>"), std::string::npos);
}

TEST(RecordReport, BinsCoverEveryBoardFromTheFastestToTheSlowest)
{
    struct SCase {
        double dSpan;
        double dWidth;
    };
    const SCase cases[] = {{0, 1}, {0.001, 0.00005}, {1, 0.05}, {12.21, 1}, {24, 2}, {23.99, 1}, {100, 5}, {7200, 500}};
    for (const SCase& c : cases)
        EXPECT_NEAR(DurationBinWidth(c.dSpan), c.dWidth, c.dWidth * 1e-9) << c.dSpan;
    auto records = MixedRecords(300, 3, 5, 9, "b");
    records[4].dDuration = 48.0;  // alone in the last bin
    records[5].dDuration = 0.0;   // alone in the first
    const SRecordOverview overview = OverviewOf(records);
    EXPECT_EQ(overview.dBinWidth, 5.0);
    long long llBinned = 0;
    for (const SDurationBin& bin : overview.durations)
        llBinned += bin.llPassed + bin.llNotPassed;
    EXPECT_EQ(llBinned, 300);
    ASSERT_EQ(overview.durations.size(), 10u);
    EXPECT_EQ(overview.durations.front().llPassed + overview.durations.front().llNotPassed, 1);
    EXPECT_EQ(overview.durations.back().llPassed + overview.durations.back().llNotPassed, 1);
    EXPECT_EQ(overview.durations.back().dFrom, 45.0);
    // Bins begin at the fastest board's, not at 0.
    records[5].dDuration = 30.0;
    const SRecordOverview later = OverviewOf(records);
    EXPECT_EQ(later.dBinWidth, 2.0);
    EXPECT_EQ(later.durations.front().dFrom, 8.0);
}

}  // namespace
