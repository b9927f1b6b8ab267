// The report as people see it: made from the server's answer, opened in
// headless Chromium, its numbers read back from the page the browser built
// and held against the records; a screenshot is kept beside the test
// (report.png) to look at.
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "ChildProcess.h"
#include "PgRecordQuery.h"
#include "PgStoreTestBase.h"
#include "RecordLine.h"
#include "RecordReportHtml.h"
#include "RecordTally.h"

namespace {

using namespace std::chrono_literals;

constexpr auto BROWSER_WAIT = 90s;

class ReportBrowserTest : public PgStoreTestBase {
protected:
    // Chromium on the page, one run for one output; its standard output.
    bool Browse(const std::vector<std::string>& what, const std::string& strPage, std::string& strOut)
    {
        std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + m_strDir + "/chromium-profile",
                                         "--hide-scrollbars"};
        if (geteuid() == 0)
            args.emplace_back("--no-sandbox");
        args.insert(args.end(), what.begin(), what.end());
        args.push_back("file://" + strPage);
        CChildProcess browser;
        if (!browser.Start(args)) {
            ADD_FAILURE() << browser.Error();
            return false;
        }
        const SChildExit& exit = browser.Finish(BROWSER_WAIT);
        strOut = browser.Out();
        EXPECT_TRUE(exit.Exited(0)) << "chromium: " << exit.Describe() << "\n" << browser.Err();
        return exit.Exited(0);
    }
};

std::string Unescaped(std::string strText)
{
    const std::pair<const char*, const char*> ENTITIES[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}};
    for (const auto& [pszFrom, pszTo] : ENTITIES) {
        for (std::size_t n = strText.find(pszFrom); n != std::string::npos; n = strText.find(pszFrom, n + 1))
            strText.replace(n, std::strlen(pszFrom), pszTo);
    }
    return strText;
}

// table id -> row key -> field -> value, as the browser's document holds them.
using PageNumbers = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// The text between strOpen and strClose from nFrom on; npos when there is none.
std::size_t Between(const std::string& strText, const std::string& strOpen, const std::string& strClose,
                    std::size_t nFrom, std::string& strBetween)
{
    const std::size_t nOpen = strText.find(strOpen, nFrom);
    if (nOpen == std::string::npos)
        return std::string::npos;
    const std::size_t nStart = nOpen + strOpen.size();
    const std::size_t nClose = strText.find(strClose, nStart);
    if (nClose == std::string::npos)
        return std::string::npos;
    strBetween = strText.substr(nStart, nClose - nStart);
    return nClose + strClose.size();
}

// Read with plain searches: the browser's serialisation is regular, and a
// regular expression over a large page recurses too deep.
PageNumbers NumbersOnPage(const std::string& strDom)
{
    PageNumbers numbers;
    std::string strTable;
    for (std::size_t nAt = 0; (nAt = Between(strDom, "<table id=\"", "</table>", nAt, strTable)) != std::string::npos;) {
        const std::string strId = strTable.substr(0, strTable.find('"'));
        std::string strRow;
        for (std::size_t nRow = 0; (nRow = Between(strTable, "<tr data-key=\"", "</tr>", nRow, strRow)) !=
                                   std::string::npos;) {
            auto& fields = numbers[strId][Unescaped(strRow.substr(0, strRow.find('"')))];
            std::string strField;
            for (std::size_t nCell = 0;
                 (nCell = Between(strRow, "data-field=\"", "\"", nCell, strField)) != std::string::npos;) {
                std::string strValue;
                if (strRow.compare(nCell, 13, " data-value=\"") == 0 &&
                    Between(strRow, "data-value=\"", "\"", nCell, strValue) != std::string::npos)
                    fields[strField] = strValue;
            }
        }
    }
    return numbers;
}

void ExpectRow(const std::map<std::string, std::string>& row, const SRecordFigures& f, const std::string& strWhere)
{
    SCOPED_TRACE(strWhere);
    ASSERT_FALSE(row.empty()) << "no such row on the page";
    EXPECT_EQ(row.at("boards"), std::to_string(f.llBoards));
    EXPECT_EQ(row.at("passed"), std::to_string(f.llPassed));
    EXPECT_EQ(row.at("failed"), std::to_string(f.llFailed));
    EXPECT_EQ(row.at("interrupted"), std::to_string(f.llInterrupted));
    EXPECT_NEAR(std::stod(row.at("yield")), f.YieldPercent(), 1e-9);
    EXPECT_NEAR(std::stod(row.at("median")), f.dMedian, 1e-9);
    EXPECT_NEAR(std::stod(row.at("slowest")), f.dSlowest, 1e-9);
    if (row.count("per_hour")) {
        EXPECT_NEAR(std::stod(row.at("per_hour")), f.BoardsPerHour(), 1e-9);
    }
}

std::size_t Count(const std::string& strText, const std::string& strWhat)
{
    std::size_t nCount = 0;
    for (std::size_t n = strText.find(strWhat); n != std::string::npos; n = strText.find(strWhat, n + 1))
        ++nCount;
    return nCount;
}

TEST_F(ReportBrowserTest, ThePageShowsTheRecordsNumbersInABrowser)
{
    struct stat st{};
    ASSERT_EQ(stat("/usr/bin/chromium", &st), 0) << "Debian's chromium is needed: scripts/setup.sh installs it";
    auto records = MixedRecords(600, 5, 16, 3, "h");
    for (std::size_t n = 0; n < records.size(); n += 5)
        records[n].strStation = "<b>St&tion \"5\"</b>";
    {
        auto pStore = Open(Settings(Db().Uri()));
        for (const STestRecord& record : records)
            StoreOk(*pStore, TestRecordLine(record));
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
        ASSERT_TRUE(ParseRecordLine(TestRecordLine(record), parsed, strError));
        tally.Add(FactsOf(parsed));
    }
    const SRecordOverview expected = tally.Overview("", 0);

    std::string strDom;
    ASSERT_TRUE(Browse({"--dump-dom"}, strPage, strDom));
    EXPECT_EQ(strDom.find("<script"), std::string::npos);
    EXPECT_EQ(strDom.find("<b>"), std::string::npos);  // a station's name stays text
    const PageNumbers numbers = NumbersOnPage(strDom);
    ASSERT_EQ(numbers.count("station-table"), 1u) << strDom.substr(0, 2000);
    const auto& stations = numbers.at("station-table");
    EXPECT_EQ(stations.size(), expected.byStation.size() + 1);
    for (const SRecordFigures& station : expected.byStation)
        ExpectRow(stations.count(station.strKey) ? stations.at(station.strKey) : std::map<std::string, std::string>{},
                  station, "station " + station.strKey);
    ExpectRow(stations.at(""), expected.total, "all stations");
    const auto& hours = numbers.at("hour-table");
    EXPECT_EQ(hours.size(), expected.byHour.size());
    for (const SRecordFigures& hour : expected.byHour)
        ExpectRow(hours.count(hour.strKey) ? hours.at(hour.strKey) : std::map<std::string, std::string>{}, hour,
                  "hour " + hour.strKey);
    const auto& causes = numbers.at("cause-table");
    ASSERT_EQ(causes.size(), expected.total.failedByCause.size());
    for (const SCauseCount& cause : expected.total.failedByCause)
        EXPECT_EQ(causes.at(cause.strCause).at("boards"), std::to_string(cause.llBoards)) << cause.strCause;
    // The charts are there, a bar for each hour, station and cause.
    EXPECT_EQ(Count(strDom, "<figure class=\"chart\""), 5u);
    EXPECT_EQ(Count(strDom, "<svg"), 5u);
    const std::size_t nYield = strDom.find("id=\"yield-per-hour\"");
    const std::size_t nCauses = strDom.find("id=\"failures-by-cause\"");
    ASSERT_NE(nYield, std::string::npos);
    ASSERT_NE(nCauses, std::string::npos);
    EXPECT_EQ(Count(strDom.substr(nYield, nCauses - nYield), "<g class=\"bar\">"), expected.byHour.size());

    const std::string strShot = std::string(QV_TEST_OUTPUT_DIR) + "/report.png";
    unlink(strShot.c_str());
    std::string strIgnored;
    ASSERT_TRUE(Browse({"--screenshot=" + strShot, "--window-size=1280,1900"}, strPage, strIgnored));
    ASSERT_EQ(stat(strShot.c_str(), &st), 0) << "no screenshot";
    EXPECT_GT(st.st_size, 20000) << "an empty page is smaller";
}

}  // namespace
