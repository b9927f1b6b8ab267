// results FILE: the figures of a mix of boards, the layout people read, and
// the program's answer to lines it cannot read and to a file it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "BoardRecord.h"
#include "CliProcess.h"
#include "JsonRun.h"
#include "RecordTally.h"
#include "ResultsSummary.h"

namespace {

// Checks the figures and the printed layout of a results summary at two levels. The first tests
// build board records in memory with Board, run them through the same tallying and text code by
// way of AnswerOf, and compare figures or text, so no file or process is involved. The later ones
// write a results file into a temporary directory, run the program on it as a child process, and
// look at its exit code, standard output and standard error, both as text and as JSON events.
SBoardRecord Board(const char* szResult, const char* szCause, double dDuration, const char* szImage = "image.hex",
                   const char* szSha = "0123456789abcdef0123")
{
    SBoardRecord record;
    // Every record gets this same end time unless the caller overwrites it. Tests that look at
    // boards per hour therefore depend on the durations alone, or set strTime themselves.
    record.strTime = "2026-12-18T22:31:05.123Z";
    // The port number is the duration cut to whole seconds, so 21.0 gives /dev/ttyUSB21. That lets
    // a test tell from the port which board was reported as the slowest.
    record.strPort = "/dev/ttyUSB" + std::to_string(static_cast<int>(dDuration));
    record.strResult = szResult;
    record.strCause = szCause;
    record.dDuration = dDuration;
    record.strImage = szImage;
    record.strImageSha256 = szSha;
    return record;
}

// What `results FILE` makes of these records: the file's tallies.
SResultsAnswer AnswerOf(const std::vector<SBoardRecord>& records, long long llUnreadable = 0)
{
    // Two tallies see the same records because a tally has one grouping: the ungrouped one gives
    // the totals, the one by image gives the rows of the image table.
    CRecordTally tally(SRecordFilter(), ERecordGrouping::BY_NONE);
    CRecordTally images(SRecordFilter(), ERecordGrouping::BY_IMAGE);
    for (const SBoardRecord& record : records) {
        tally.Add(FactsOfBoardRecord(record));
        images.Add(FactsOfBoardRecord(record));
    }
    SResultsAnswer answer;
    answer.strSource = "results.jsonl";
    answer.summary = tally.Summary();
    answer.images = images.Summary().groups;
    // The image rows need their order set before use: the tests index answer.images by position,
    // and the text prints them in that order.
    SortImages(answer.images);
    // Nothing is parsed here, so the count of unreadable lines is simply what the caller says it
    // is.
    answer.llUnreadable = llUnreadable;
    return answer;
}

TEST(ResultsSummaryTest, MedianOfOddAndEvenCountsAndNone)
{
    // With no boards, bHasTimes is what tells "no times" from a median of 0.0; the zeros in that
    // row are just the fields' expected resting values. The inputs are unsorted on purpose: 9, 1,
    // 5 must give 5, not the 1 that stands in the middle.
    const struct {
        std::vector<double> durations;
        bool bHasTimes;
        double dMedian;
        double dSlowest;
    } CASES[] = {
        {{}, false, 0.0, 0.0},
        {{7.0}, true, 7.0, 7.0},
        {{9.0, 1.0, 5.0}, true, 5.0, 9.0},
        {{8.0, 2.0, 4.0, 1.0}, true, 3.0, 8.0},  // the mean of the middle two, 2 and 4
        {{3.0, 3.0}, true, 3.0, 3.0},
    };
    for (const auto& c : CASES) {
        std::vector<SBoardRecord> records;
        for (const double d : c.durations)
            records.push_back(Board("passed", "none", d));
        const SRecordFigures summary = AnswerOf(records).summary.total;
        EXPECT_EQ(summary.llBoards, static_cast<long long>(c.durations.size()));
        EXPECT_EQ(summary.bHasTimes, c.bHasTimes);
        EXPECT_DOUBLE_EQ(summary.dMedian, c.dMedian) << c.durations.size() << " boards";
        EXPECT_DOUBLE_EQ(summary.dSlowest, c.dSlowest);
    }
}

TEST(ResultsSummaryTest, AMixOfResultsIsCountedByCauseAndImage)
{
    // Sorted, the durations are 2, 3, 9, 10, 11, 12, 20, 21, so the median is (10 + 11) / 2 = 10.5
    // and interrupted and failed boards count in it too. The results add up as 3 passed + 4 failed
    // + 1 interrupted = 8.
    const SResultsAnswer answer = AnswerOf({
        Board("passed", "none", 10.0),
        Board("passed", "none", 11.0),
        Board("failed", "timeout", 20.0),
        Board("failed", "board-error", 12.0),
        Board("failed", "timeout", 21.0),
        Board("failed", "device-gone", 3.0, "other.hex", "ffff"),
        Board("interrupted", "interrupted", 2.0, "other.hex", "ffff"),
        Board("passed", "none", 9.0, "image.hex", "99999999"),  // the same path, another image
    }, 2);
    const SRecordFigures& summary = answer.summary.total;
    EXPECT_EQ(summary.llBoards, 8);
    EXPECT_EQ(summary.llPassed, 3);
    EXPECT_EQ(summary.llFailed, 4);
    EXPECT_EQ(summary.llInterrupted, 1);
    // Three causes, not four: the interrupted board has a cause of its own but is no failure.
    // ASSERT stops the test here, since the loop below would otherwise index past the end.
    ASSERT_EQ(summary.failedByCause.size(), 3u);
    // The cause with the most boards comes first.
    const std::pair<std::string, long long> CAUSES[] = {{"timeout", 2}, {"board-error", 1}, {"device-gone", 1}};
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(summary.failedByCause[n].strCause, CAUSES[n].first);
        EXPECT_EQ(summary.failedByCause[n].llBoards, CAUSES[n].second);
    }
    EXPECT_DOUBLE_EQ(summary.dMedian, 10.5);
    EXPECT_DOUBLE_EQ(summary.dSlowest, 21.0);
    EXPECT_EQ(summary.strSlowestPort, "/dev/ttyUSB21");
    const std::vector<SRecordFigures>& images = answer.images;
    // An image is its path and its digest together: image.hex appears twice, with 5 boards under
    // one digest and 1 under the other. The rows run from most boards to fewest, 5, 2, 1.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].strKey, "image.hex");
    EXPECT_EQ(images[0].strSha256, "0123456789abcdef0123");
    EXPECT_EQ(images[0].llBoards, 5);
    EXPECT_EQ(images[0].llPassed, 2);
    EXPECT_EQ(images[1].strKey, "other.hex");
    EXPECT_EQ(images[1].llBoards, 2);
    EXPECT_EQ(images[2].strSha256, "99999999");

    // Compared whole, so any change of a label, a column width or the order of lines fails here.
    // The yield is 3 / 8 = 37.5 %. All boards end at the same moment and the earliest start is 21
    // s before it, which gives 8 * 3600 / 21 = 1371.4 per hour; that start belongs to the fifth
    // record, not the first. Digests are cut to 12 characters and shorter ones padded.
    EXPECT_EQ(ResultsSummaryText(answer),
              "Results file results.jsonl\n"
              "boards                       8\n"
              "passed                       3\n"
              "failed                       4\n"
              "  timeout                    2\n"
              "  board-error                1\n"
              "  device-gone                1\n"
              "interrupted                  1\n"
              "unreadable lines             2\n"
              "yield                   37.5 %  3 of 8 passed\n"
              "boards per hour         1371.4  8 in 21.000 s\n"
              "median time           10.500 s\n"
              "slowest time          21.000 s  /dev/ttyUSB21, 2026-12-18T22:31:05.123Z\n"
              "Images\n"
              "  boards  passed  sha256        path\n"
              "       5       2  0123456789ab  image.hex\n"
              "       2       0  ffff          other.hex\n"
              "       1       1  99999999      image.hex\n");
}

// The yield is of every board; the boards per hour count from the first
// board's start (its time less its duration) to the last one's end.
TEST(ResultsSummaryTest, YieldAndBoardsPerHour)
{
    // The rates worked out: starting at 10:00:00 and ending at 10:00:30, 3 boards in 30 s make 360
    // an hour; from 23:59:58.5 to 00:00:01.5 is 3 s across the change of year, so 2 boards make
    // 2400. In the last case "yesterday" cannot be placed in time, so the rate is 1 board in 36 s
    // = 100, while the yield still divides by both boards.
    const struct {
        const char* szName;
        std::vector<std::tuple<const char*, const char*, double>> boards;  // result, time, duration
        const char* szYield;
        const char* szRate;
    } CASES[] = {
        {"NoBoards", {}, "yield                        -\n", "boards per hour              -\n"},
        {"ThreeInHalfAMinute",
         {{"passed", "2026-12-18T10:00:10.000Z", 10.0},
          {"failed", "2026-12-18T10:00:20.000Z", 10.0},
          {"passed", "2026-12-18T10:00:30.000Z", 10.0}},
         "yield                   66.7 %  2 of 3 passed\n",
         "boards per hour          360.0  3 in 30.000 s\n"},
        {"OverMidnight",
         {{"passed", "2026-12-31T23:59:59.500Z", 1.0}, {"passed", "2027-01-01T00:00:01.500Z", 1.0}},
         "yield                  100.0 %  2 of 2 passed\n",
         "boards per hour         2400.0  2 in 3.000 s\n"},
        {"ATimeThatIsNoneCountsForTheYieldOnly",
         {{"interrupted", "yesterday", 5.0}, {"passed", "2026-12-18T10:00:36.000Z", 36.0}},
         "yield                   50.0 %  1 of 2 passed\n",
         "boards per hour          100.0  1 in 36.000 s\n"},
    };
    for (const auto& c : CASES) {
        std::vector<SBoardRecord> records;
        for (const auto& [szResult, szTime, dDuration] : c.boards) {
            records.push_back(Board(szResult, "none", dDuration));
            // Replaces the fixed time from Board, which would put all the boards' ends at one
            // moment.
            records.back().strTime = szTime;
        }
        const std::string strText = ResultsSummaryText(AnswerOf(records));
        // The expected pieces include the line end, so nothing extra may follow on the line. The
        // rest of the summary is left to the test above.
        EXPECT_NE(strText.find(c.szYield), std::string::npos) << c.szName << ":\n" << strText;
        EXPECT_NE(strText.find(c.szRate), std::string::npos) << c.szName << ":\n" << strText;
    }
}

TEST(ResultsSummaryTest, TextFromTheFileCannotSteerTheTerminal)
{
    // The cause holds a sequence that sets a terminal's window title, the image path one that
    // clears the screen. Both fields are printed, in the list of causes and in the image table.
    SResultsAnswer answer = AnswerOf({Board("failed", "\x1b]0;owned\x07", 1.0, "a\x1b[2Jb.hex", "")});
    // The file's own name is printed in the headline, so it is given a control byte as well: 0x9b
    // is the one-byte form of ESC [.
    answer.strSource = "r\x9b.jsonl";
    const std::string strText = ResultsSummaryText(answer);
    EXPECT_EQ(strText.find('\x1b'), std::string::npos) << strText;
    EXPECT_EQ(strText.find('\x07'), std::string::npos) << strText;
    // The byte is shown as the four visible characters \x1b rather than dropped, so a reader can
    // still see what the record held.
    EXPECT_NE(strText.find("a\\x1b[2Jb.hex"), std::string::npos) << strText;
}

// The program on a file of the test's making.
class ResultsProgramTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each one has its own directory
    // object.
    CTempDir m_dir;
};

TEST_F(ResultsProgramTest, UnreadableLinesAreNamedAndCountedNotFatal)
{
    // Six lines: boards on 1, 3 and 6, text that is no JSON on 2, a blank on 4, and on 5 valid
    // JSON that lacks a record's fields. That makes 3 boards and 2 unreadable lines, with a median
    // of 4 from 2, 4 and 6.
    std::string strFile = BoardRecordJson(Board("passed", "none", 4.0)) + "\n";
    strFile += "this is no record\n";
    strFile += BoardRecordJson(Board("failed", "timeout", 6.0)) + "\n";
    strFile += "\n";  // a blank line is no fault
    strFile += "{\"event\":\"result\",\"t\":0.1}\n";
    strFile += BoardRecordJson(Board("interrupted", "interrupted", 2.0));  // no line end: a writer died
    const std::string strPath = m_dir.Write("results.jsonl", strFile);

    const SCliRun text = RunCli({"results", strPath});
    EXPECT_EQ(text.nExit, 0) << text.strErr;
    EXPECT_NE(text.strOut.find("boards                       3\n"), std::string::npos) << text.strOut;
    EXPECT_NE(text.strOut.find("unreadable lines             2\n"), std::string::npos) << text.strOut;
    EXPECT_NE(text.strOut.find("median time            4.000 s\n"), std::string::npos) << text.strOut;
    EXPECT_NE(text.strErr.find(strPath + ":2: no board record: not one JSON object"), std::string::npos)
        << text.strErr;
    EXPECT_NE(text.strErr.find(strPath + ":5: no board record: a field is missing"), std::string::npos)
        << text.strErr;

    // The same file again, so the JSON event must carry the same figures as the text.
    const SCliRun json = RunCli({"--json", "results", strPath});
    EXPECT_EQ(json.nExit, 0);
    const SJsonRun run = ReadJsonRun(json.strOut, json.nExit);
    EXPECT_EQ(run.strProblems, "");
    const std::vector<const CJsonLine*> results = run.Of("results");
    ASSERT_EQ(results.size(), 1u) << json.strOut;
    EXPECT_EQ(results[0]->Int("boards"), 3);
    EXPECT_EQ(results[0]->Int("passed"), 1);
    EXPECT_EQ(results[0]->Int("failed"), 1);
    EXPECT_EQ(results[0]->Int("interrupted"), 1);
    EXPECT_EQ(results[0]->Int("unreadable_lines"), 2);
    EXPECT_DOUBLE_EQ(results[0]->Number("median_duration"), 4.0);
    // One of three is 33.333..., and the tolerance of 0.01 is tight enough that the value must be
    // rounded to one decimal to pass.
    EXPECT_NEAR(results[0]->Number("yield_percent"), 33.3, 0.01);
    EXPECT_EQ(results[0]->Kind("boards_per_hour"), EJsonKind::NUMBER);
    EXPECT_EQ(results[0]->Kind("failed_by_cause"), EJsonKind::ARRAY);
}

// A results file with CR LF line ends (copied through another system) is
// read as it stands: every board counted, no line unreadable.
TEST_F(ResultsProgramTest, ACrLfFileIsReadWhole)
{
    std::string strFile;
    // 4 and 6 pass and 8 fails with a time-out, so the median is 6 and one failure is expected.
    for (double d : {4.0, 6.0, 8.0})
        strFile += BoardRecordJson(Board(d > 7 ? "failed" : "passed", d > 7 ? "timeout" : "none", d)) + "\r\n";
    const std::string strPath = m_dir.Write("results.jsonl", strFile);
    const SCliRun run = RunCli({"results", strPath});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("boards                       3\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("failed                       1\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("unreadable lines             0\n"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("median time            6.000 s\n"), std::string::npos) << run.strOut;
    // Unreadable lines are reported on standard error, so silence there confirms that the CR was
    // not taken for part of a record.
    EXPECT_EQ(run.strErr, "");
}

TEST_F(ResultsProgramTest, AnEmptyFileSaysNoBoardsAndAnUnreadableOneIsExitFour)
{
    // A file without records is a valid answer, not an error: exit 0, a count of 0, and a dash
    // where there is no median.
    const SCliRun empty = RunCli({"results", m_dir.Write("empty.jsonl", "")});
    EXPECT_EQ(empty.nExit, 0) << empty.strErr;
    EXPECT_NE(empty.strOut.find("boards                       0\n"), std::string::npos) << empty.strOut;
    EXPECT_NE(empty.strOut.find("median time                  -\n"), std::string::npos) << empty.strOut;

    for (const std::string& strPath : {m_dir.Path("missing.jsonl"), m_dir.Path("")}) {
        const SCliRun run = RunCli({"--json", "results", strPath});
        EXPECT_EQ(run.nExit, 4) << strPath;
        EXPECT_NE(run.strErr.find("quorvane-cli: results " + strPath + ": the file "), std::string::npos)
            << run.strErr;
        // Exactly one line end means exactly one line of complaint, even with --json.
        EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
        const SJsonRun events = ReadJsonRun(run.strOut, run.nExit);
        EXPECT_EQ(events.strProblems, "");
        // Calling back() on an empty vector is undefined, so the test must stop here if no event
        // came.
        ASSERT_FALSE(events.events.empty());
        EXPECT_EQ(events.events.back().Text("cause"), "file");
    }
    // Not a step of a board's chain.
    EXPECT_EQ(RunCli({"results", m_dir.Path("empty.jsonl"), "reset"}).nExit, 1);
}

}  // namespace
