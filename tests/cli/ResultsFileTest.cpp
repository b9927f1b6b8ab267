// A board's record and the results file: a record reads back as written, a
// line that is no record is told apart, and many processes appending at once
// leave every record whole, each exactly once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BoardRecord.h"
#include "CliProcess.h"
#include "SmallDisk.h"
#include "ResultsFile.h"

namespace {

// A full record with awkward content. The tests below replace exact pieces of its JSON, such as
// "line-3", "exit":5, "lines_sent":30 and "duration":12.500, so a value changed here has to be
// changed there too. strId is left unset, which makes this also the record without an id in the
// append-once test.
SBoardRecord SampleRecord()
{
    SBoardRecord record;
    record.strTime = "2026-12-18T22:31:05.123Z";
    record.strStation = "line-3";
    record.strPort = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
    record.strDevice = "/dev/ttyUSB3";
    record.strById = record.strPort;
    record.nUnit = 2;
    // The quotes here and the line end in the message must be escaped by the writer, or the record
    // would not stay one valid line.
    record.strImage = "images/board \"rev B\".hex";
    record.llImageSize = 40123;
    record.strImageSha256 = std::string(64, 'a');
    record.nLinesSent = 30;
    record.nLinesTotal = 251;
    record.dDuration = 12.5;
    record.strResult = "failed";
    record.nExit = 5;
    record.strCause = "board-error";
    record.strMessage = "flash image.hex: the board answered 'C'\nto line 30";
    // The length is given explicitly: 7 characters, CR, LF and two more bytes make 11. The byte FF
    // can't occur in UTF-8, so it has to survive the way through JSON in another form.
    record.strVersion = std::string("ZR-2.07\r\n\xff\x01", 11);  // the board's bytes, not text
    record.strCommands = "reset flash image.hex start";
    return record;
}

// Splits at line ends and leaves them out. nStart ends up at the text's size only if the last
// character is a line end or the text is empty; any rest is not returned, but fails the
// expectation.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(strText.substr(nStart, nEnd - nStart));
    EXPECT_EQ(nStart, strText.size()) << "the file ends within a line";
    return lines;
}

// Checks the written text first and then the way back, field by field, so that a mistake made
// alike in writing and reading still shows in the names or their order.
TEST(BoardRecordTest, ReadsBackAsWrittenWithTheFieldsInOrder)
{
    const SBoardRecord record = SampleRecord();
    const std::string strLine = BoardRecordJson(record);
    // One raw line end would split the record in two for anyone reading the file line by line.
    EXPECT_EQ(strLine.find('\n'), std::string::npos);
    const char* const FIELDS[] = {"time", "station", "port", "device", "by_id", "unit", "image", "image_size",
                                  "image_sha256", "lines_sent", "lines_total", "duration", "result", "exit",
                                  "cause", "message", "version", "commands"};
    std::size_t nAt = 0;
    for (const char* pszField : FIELDS) {
        // Each search starts where the last name was found, so a field in the wrong place counts
        // as missing. The closing quote and colon keep "image" from matching "image_size".
        const std::size_t nField = strLine.find(std::string("\"") + pszField + "\":", nAt);
        ASSERT_NE(nField, std::string::npos) << pszField << " missing or out of order in " << strLine;
        nAt = nField;
    }

    SBoardRecord back;
    ASSERT_TRUE(ParseBoardRecord(strLine, back)) << strLine;
    EXPECT_EQ(back.strTime, record.strTime);
    EXPECT_EQ(back.strStation, record.strStation);
    EXPECT_EQ(back.strPort, record.strPort);
    EXPECT_EQ(back.strDevice, record.strDevice);
    EXPECT_EQ(back.strById, record.strById);
    EXPECT_EQ(back.nUnit, record.nUnit);
    EXPECT_EQ(back.strImage, record.strImage);
    EXPECT_EQ(back.llImageSize, record.llImageSize);
    EXPECT_EQ(back.strImageSha256, record.strImageSha256);
    EXPECT_EQ(back.nLinesSent, record.nLinesSent);
    EXPECT_EQ(back.nLinesTotal, record.nLinesTotal);
    // 12.5 has an exact binary form and is written as 12.500, so nothing is lost on the way.
    EXPECT_DOUBLE_EQ(back.dDuration, record.dDuration);
    EXPECT_EQ(back.strResult, record.strResult);
    EXPECT_EQ(back.nExit, record.nExit);
    EXPECT_EQ(back.strCause, record.strCause);
    EXPECT_EQ(back.strMessage, record.strMessage);
    EXPECT_EQ(back.strVersion, record.strVersion);
    EXPECT_EQ(back.strCommands, record.strCommands);
}

// Most cases take the good line and break one thing in it, so a refusal can be put down to that
// one thing.
TEST(BoardRecordTest, LinesThatAreNoRecordAreRefused)
{
    const std::string strGood = BoardRecordJson(SampleRecord());
    // Changes the first match in a copy of the good line. The expectation catches a pattern that
    // the writer no longer produces.
    auto replaced = [&](const std::string& strFrom, const std::string& strTo) {
        std::string strLine = strGood;
        const std::size_t n = strLine.find(strFrom);
        EXPECT_NE(n, std::string::npos) << strFrom;
        return strLine.replace(n, strFrom.size(), strTo);
    };
    // The 100000 open brackets are there for the depth: a parser that calls itself for each
    // bracket without a limit could run out of stack instead of returning false.
    const struct {
        const char* szName;
        std::string strLine;
    } CASES[] = {
        {"empty", ""},
        {"cut short, as a torn write would leave it", strGood.substr(0, strGood.size() / 2)},
        {"two records on one line", strGood + strGood},
        {"a field missing", replaced("\"unit\":2,", "")},
        {"a number as a string", replaced("\"exit\":5", "\"exit\":\"5\"")},
        {"a count with a fraction", replaced("\"lines_sent\":30", "\"lines_sent\":30.5")},
        {"an unknown result", replaced("\"result\":\"failed\"", "\"result\":\"maybe\"")},
        {"a negative duration", replaced("\"duration\":12.500", "\"duration\":-1")},
        {"an array", "[" + strGood + "]"},
        {"nested without end", std::string(100000, '[')},
    };
    for (const auto& c : CASES) {
        SBoardRecord record;
        EXPECT_FALSE(ParseBoardRecord(c.strLine, record)) << c.szName;
    }
    // Fields added later do not make a record unreadable.
    SBoardRecord record;
    // The unknown field is put first, so the reader can't depend on "time" opening the record.
    EXPECT_TRUE(ParseBoardRecord(replaced("\"time\":", "\"station_group\":\"b\",\"time\":"), record));
}

// Any JSON a standard parser takes on one line is read: the whitespace JSON
// knows (a CR before the line end too), escapes, numbers in every form; and
// nothing else: no text that is not UTF-8, no encoded surrogate.
TEST(BoardRecordTest, AnyStandardJsonOfARecordIsReadAndNothingElse)
{
    const std::string strGood = BoardRecordJson(SampleRecord());
    // The line is taken by value and returned, so that calls can be nested; the whitespace case
    // makes two changes that way. If the pattern is missing, the expectation fails and the line
    // comes back unchanged, because replace() with npos would throw.
    auto replaced = [&](std::string strLine, const std::string& strFrom, const std::string& strTo) {
        const std::size_t n = strLine.find(strFrom);
        EXPECT_NE(n, std::string::npos) << strFrom;
        return n == std::string::npos ? strLine : strLine.replace(n, strFrom.size(), strTo);
    };
    // The accepted number forms all keep the sample's values: 5e0 is 5, 3.0e1 is 30 and 1.25E1 is
    // 12.5. That is why the loop can compare every accepted line with the same figures.
    const struct {
        const char* szName;
        std::string strLine;
        bool bRead;
    } CASES[] = {
        {"a CR before the line end (a CR LF file)", strGood + "\r", true},
        {"JSON's whitespace between the tokens", replaced(replaced(strGood, "{", " \t\r\n{ "), ",\"exit\":", " ,\r\n\t\"exit\" : "), true},
        {"a count in exponent form", replaced(strGood, "\"exit\":5", "\"exit\":5e0"), true},
        {"a count with a zero fraction", replaced(strGood, "\"lines_sent\":30", "\"lines_sent\":3.0e1"), true},
        {"escapes a writer may choose", replaced(strGood, "line-3", "line\\u002d3\\/x"), true},
        {"a duration in exponent form", replaced(strGood, "\"duration\":12.500", "\"duration\":1.25E1"), true},
        {"an overlong form", replaced(strGood, "line-3", "line\xC0\xAD3"), false},
        {"an encoded surrogate", replaced(strGood, "line-3", "line\xED\xA0\x803"), false},
        {"a code point above U+10FFFF", replaced(strGood, "line-3", "line\xF4\x90\x80\x803"), false},
        {"a lone escaped surrogate", replaced(strGood, "line-3", "line\\ud8003"), false},
        {"a form feed is no JSON whitespace", "\f" + strGood, false},
    };
    for (const auto& c : CASES) {
        SBoardRecord record;
        EXPECT_EQ(ParseBoardRecord(c.strLine, record), c.bRead) << c.szName << ": " << c.strLine;
        // A refused line has no values to compare.
        if (!c.bRead)
            continue;
        EXPECT_EQ(record.nLinesSent, 30) << c.szName;
        EXPECT_DOUBLE_EQ(record.dDuration, 12.5) << c.szName;
    }
    SBoardRecord record;
    // With 5e0 a reader that ignored the exponent would still arrive at 5; 1e3 gives 1000 only if
    // the exponent is applied.
    ASSERT_TRUE(ParseBoardRecord(replaced(strGood, "\"exit\":5", "\"exit\":1e3"), record));
    EXPECT_EQ(record.nExit, 1000) << "1e3 is a thousand";
    ASSERT_TRUE(ParseBoardRecord(replaced(strGood, "line-3", "line\\u002d3\\/x"), record));
    EXPECT_EQ(record.strStation, "line-3/x");
}

// Checks the helpers that supply a record's facts against sources of their own: a pattern for the
// time, gethostname() for the station, and a known digest for the image.
TEST(BoardRecordTest, TimeHostAndImageFacts)
{
    EXPECT_TRUE(std::regex_match(NowUtcIso8601(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << NowUtcIso8601();
    // Zeroed, and one byte is held back from the call, because gethostname() need not end a name
    // with a null when it has to cut it.
    char szHost[256] = {};
    ASSERT_EQ(gethostname(szHost, sizeof szHost - 1), 0);
    EXPECT_EQ(StationHostName(), szHost);

    const CTempDir dir;
    long long llSize = -1;
    std::string strSha;
    // "abc" is the usual short test input for SHA-256, so the digest does not come from the code
    // under test. The size must be 3, which also shows that no line end is added or counted.
    ASSERT_TRUE(ImageFacts(dir.Write("image.hex", "abc"), llSize, strSha));
    EXPECT_EQ(llSize, 3);
    EXPECT_EQ(strSha, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(ImageFacts(dir.Path("missing.hex"), llSize, strSha));
}

// Writers in processes of their own, each appending its records as fast as it can.
void AppendInChildren(const std::string& strPath, int nWriters, int nRecords, std::size_t nPadding)
{
    // The children are collected first and waited for only when all have been started, so that
    // they write at the same time.
    std::vector<pid_t> children;
    for (int nWriter = 0; nWriter < nWriters; ++nWriter) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child can't report through EXPECT, because a failure would be recorded only in its
        // own copy of the test's memory. It counts its failed appends and tells the parent by its
        // exit status.
        if (pid == 0) {
            int nFailed = 0;
            for (int n = 0; n < nRecords; ++n) {
                SBoardRecord record = SampleRecord();
                // Port and lines sent together identify a record: writer-3 with 17, for example.
                // ExpectEveryRecordOnce finds repeats and losses by this pair, so it must stay
                // unique over all writers.
                record.strPort = "writer-" + std::to_string(nWriter);
                record.nLinesSent = n;
                // The padding sets the record's length, and its size is compared again after
                // reading.
                record.strMessage = std::string(nPadding, static_cast<char>('a' + nWriter % 26));
                std::string strError;
                nFailed += AppendResultsRecord(strPath, BoardRecordJson(record), strError) ? 0 : 1;
            }
            // _exit() skips destructors and exit handlers. With a normal return the child would
            // carry on with the test as a second copy, the parent's temporary directory object
            // included.
            _exit(nFailed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int nStatus = 0;
        // The test's own time-out (ctest) bounds this wait; the children only append to a file.
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "a writer failed to append";
    }
}

// Must be given the same figures as AppendInChildren. A repeated pair fails on insertion, and a
// lost one leaves the set too small, so both checks together mean once each.
void ExpectEveryRecordOnce(const std::string& strPath, int nWriters, int nRecords, std::size_t nPadding)
{
    std::set<std::pair<std::string, int>> seen;
    // Lines() also checks that the file ends with a line end, which covers a torn last record.
    for (const std::string& strLine : Lines(CTempDir::Read(strPath))) {
        SBoardRecord record;
        // Stops at the first bad line, as its port and count would mean nothing in the set.
        ASSERT_TRUE(ParseBoardRecord(strLine, record)) << "a torn or mixed line: " << strLine.substr(0, 200);
        EXPECT_EQ(record.strMessage.size(), nPadding);
        EXPECT_TRUE(seen.emplace(record.strPort, record.nLinesSent).second) << "twice: " << record.strPort;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(nWriters * nRecords)) << "records lost";
}

// First the check alone on a path where nothing is yet, then 8 writers with 200 records each, so
// 1600 lines are expected.
TEST(ResultsFileTest, ManyProcessesAppendingLeaveEveryRecordWholeAndOnce)
{
    const CTempDir dir;
    const std::string strPath = dir.Path("results.jsonl");
    std::string strError;
    // The check has to create the file; stat() right after it would fail otherwise.
    ASSERT_TRUE(CheckResultsFile(strPath, strError)) << strError;
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    // umask() can only be read by setting it, so a value is put in and the old one restored at
    // once.
    const mode_t mask = umask(022);
    umask(mask);
    // The file gets 0644 less the bits of the user's mask: 0644 under a umask of 022, and 0600
    // under 077.
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

    AppendInChildren(strPath, 8, 200, 0);
    ExpectEveryRecordOnce(strPath, 8, 200, 0);
}

// POSIX promises unmixed writes up to PIPE_BUF only for pipes, and these records are far beyond
// that size anyway. The 4 writers with 25 records of 64 KiB each produce over 6 MB, which gives
// them many chances to collide.
TEST(ResultsFileTest, RecordsFarLongerThanPipeBufStayWhole)
{
    const CTempDir dir;
    const std::string strPath = dir.Path("results.jsonl");
    constexpr std::size_t RECORD_PADDING = 64 * 1024;  // 16 times PIPE_BUF
    AppendInChildren(strPath, 4, 25, RECORD_PADDING);
    ExpectEveryRecordOnce(strPath, 4, 25, RECORD_PADDING);
}

// Plays through a log rotation between two appends. The second record must go to a new file at the
// old path; a descriptor kept open from the first append would have put it into the renamed one.
TEST(ResultsFileTest, AFileMovedAwayIsFollowedByANewOne)
{
    const CTempDir dir;
    const std::string strPath = dir.Path("results.jsonl");
    std::string strError;
    ASSERT_TRUE(AppendResultsRecord(strPath, "{\"n\":1}", strError)) << strError;
    ASSERT_EQ(rename(strPath.c_str(), dir.Path("results.jsonl.1").c_str()), 0);
    ASSERT_TRUE(AppendResultsRecord(strPath, "{\"n\":2}", strError)) << strError;
    EXPECT_EQ(CTempDir::Read(dir.Path("results.jsonl.1")), "{\"n\":1}\n");
    EXPECT_EQ(CTempDir::Read(strPath), "{\"n\":2}\n");
    // A line end inside a record would make two lines of it.
    EXPECT_FALSE(AppendResultsRecord(strPath, "{\"n\":\n3}", strError));
    EXPECT_EQ(CTempDir::Read(strPath), "{\"n\":2}\n");
}

// A last line without its line end (another program's torn write, a crash)
// keeps its own line: the next record is not glued to it and lost.
TEST(ResultsFileTest, ATornLastLineGetsItsLineEndBeforeTheNextRecord)
{
    const CTempDir dir;
    const std::string strRecord = BoardRecordJson(SampleRecord());
    // 40 characters end in the middle of the record, as a write that broke off would.
    const std::string strTorn = strRecord.substr(0, 40);
    const std::string strPath = dir.Write("results.jsonl", strRecord + "\n" + strTorn);
    std::string strError;
    ASSERT_TRUE(AppendResultsRecord(strPath, strRecord, strError)) << strError;
    // The second append shows that the line end is added only when it is missing: no empty line
    // may appear between the two records.
    ASSERT_TRUE(AppendResultsRecord(strPath, strRecord, strError)) << strError;
    EXPECT_EQ(CTempDir::Read(strPath), strRecord + "\n" + strTorn + "\n" + strRecord + "\n" + strRecord + "\n");
    // A file that ends in a CR LF line is left as it is.
    const std::string strCrLf = dir.Write("crlf.jsonl", strRecord + "\r\n");
    // CR LF ends in a line feed too, so nothing has to be added before the new record.
    ASSERT_TRUE(AppendResultsRecord(strCrLf, strRecord, strError)) << strError;
    EXPECT_EQ(CTempDir::Read(strCrLf), strRecord + "\r\n" + strRecord + "\n");
}

// A record is appended once: not when a whole line written since the mark
// holds its id, but when the id is only in a line before the mark, in a torn
// last line, or in a file that replaced the marked one.
TEST(ResultsFileTest, ARecordWhoseIdIsThereAlreadyIsNotAppendedAgain)
{
    const CTempDir dir;
    SBoardRecord record = SampleRecord();
    // The other record has no id but is otherwise the same, so only the id can tell the two apart.
    record.strId = std::string(32, 'c');
    const std::string strRecord = BoardRecordJson(record);
    const std::string strOther = BoardRecordJson(SampleRecord());
    struct SCase {
        const char* pszName;
        std::string strBefore;  // the file at the mark
        std::string strAfter;   // what others appended since
        bool bThere;
    };
    // The torn case cuts just the last character of the record. The whole id is in the text, but
    // without its line end the line is not complete and must not count as written.
    const SCase cases[] = {
        {"written since the mark", strOther + "\n", strRecord + "\n" + strOther + "\n", true},
        {"nothing since the mark", strOther + "\n", "", false},
        {"only before the mark", strRecord + "\n", strOther + "\n", false},
        {"in a torn last line", "", strRecord.substr(0, strRecord.size() - 1), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = dir.Write("results.jsonl", c.strBefore);
        // Taken between the two writes, so that it separates strBefore from strAfter. Marked any
        // later, the first case would look like an old record and be appended again.
        const SResultsMark mark = MarkResultsFile(strPath);
        dir.Write("results.jsonl", c.strBefore + c.strAfter);
        // Set to the opposite of what is expected, so that a call that never fills it in is
        // noticed.
        bool bThere = !c.bThere;
        std::string strError;
        ASSERT_TRUE(AppendResultsRecordOnce(strPath, strRecord, record.strId, mark, bThere, strError)) << strError;
        EXPECT_EQ(bThere, c.bThere);
        // The line end that the append has to add itself. It is needed only for the torn case,
        // whose file then reads: torn text, line end, the whole record, line end.
        const std::string strTail = c.strAfter.empty() || c.strAfter.back() == '\n' ? "" : "\n";
        EXPECT_EQ(CTempDir::Read(strPath), c.strBefore + c.strAfter + strTail + (c.bThere ? "" : strRecord + "\n"));
    }
    // Moved away and made anew since the mark: the new file is looked at whole.
    const std::string strPath = dir.Write("results.jsonl", strOther + "\n" + strOther + "\n");
    // The marked file holds two records and its successor only one, so a position remembered from
    // the old file would lie beyond the end of the new one.
    const SResultsMark mark = MarkResultsFile(strPath);
    ASSERT_EQ(rename(strPath.c_str(), dir.Path("results.jsonl.1").c_str()), 0);
    dir.Write("results.jsonl", strRecord + "\n");
    bool bThere = false;
    std::string strError;
    ASSERT_TRUE(AppendResultsRecordOnce(strPath, strRecord, record.strId, mark, bThere, strError)) << strError;
    EXPECT_TRUE(bThere);
    // The record was found, so the new file still has just the one line.
    EXPECT_EQ(CTempDir::Read(strPath), strRecord + "\n");
}

// Room for the records is looked at before boards begin: a file size limit
// the file would pass, a file system without the room.
TEST(ResultsFileTest, RoomForTheRecordsIsToldBeforehand)
{
    const CTempDir dir;
    // 1000 bytes to begin with: every sum against the limit below starts from here.
    const std::string strPath = dir.Write("results.jsonl", std::string(1000, 'x'));
    std::string strError;
    EXPECT_TRUE(CheckResultsRoom(strPath, 100000, strError)) << strError;
    {
        // With a limit of 1500, 400 more bytes make 1400 and fit, while 600 more make 1600 and do
        // not. The braces confine the limit object to these checks, so it is gone before the small
        // disk is used.
        const CFileSizeLimit limit(1500);
        EXPECT_TRUE(CheckResultsRoom(strPath, 400, strError)) << strError;
        EXPECT_FALSE(CheckResultsRoom(strPath, 600, strError));
        EXPECT_NE(strError.find("the file size limit"), std::string::npos) << strError;
        // And a record that would pass it is refused whole, nothing of it kept.
        EXPECT_FALSE(AppendResultsRecord(strPath, std::string(600, 'y'), strError));
        EXPECT_NE(strError.find("File too large"), std::string::npos) << strError;
    }
    EXPECT_EQ(CTempDir::Read(strPath), std::string(1000, 'x')) << "a write that failed leaves the file as it was";

    ASSERT_EQ(mkdir(dir.Path("disk").c_str(), 0755), 0);
    const CSmallDisk disk(dir.Path("disk"), 64 * 1024);
    // Without the mounted disk the rest has nothing to work on, so the test is skipped with the
    // reason; the checks on the size limit have run by then.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const std::string strOnDisk = dir.Path("disk/results.jsonl");
    // The same 16 KiB are asked for before and after the filler is written, so only the free room
    // can change the answer.
    EXPECT_TRUE(CheckResultsRoom(strOnDisk, 16 * 1024, strError)) << strError;
    ASSERT_TRUE(disk.Fill("filler", 8192));
    EXPECT_FALSE(CheckResultsRoom(strOnDisk, 16 * 1024, strError));
    EXPECT_NE(strError.find("KB free on its file system"), std::string::npos) << strError;
    // The message has to name the file as well, so that the user knows which disk is meant.
    EXPECT_NE(strError.find(strOnDisk), std::string::npos) << strError;
}

// No second process is needed: a flock() lock belongs to the open file, not to the process, so the
// lock held through nHolder also keeps out another open of the same path from here.
TEST(ResultsFileTest, AWriterThatKeepsTheLockIsWaitedForAtMostFiveSeconds)
{
    const CTempDir dir;
    const std::string strPath = dir.Write("results.jsonl", "");
    const int nHolder = open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nHolder, 0);
    ASSERT_EQ(flock(nHolder, LOCK_EX), 0);
    // The steady clock is not moved by changes to the system time, so the measured wait is real.
    const auto tpStart = std::chrono::steady_clock::now();
    std::string strError;
    EXPECT_FALSE(AppendResultsRecord(strPath, "{}", strError));
    const auto waited = std::chrono::steady_clock::now() - tpStart;
    // Giving up at once would be wrong too: the full waiting time must have passed before the
    // append fails.
    EXPECT_GE(waited, RESULTS_LOCK_WAIT);
    EXPECT_NE(strError.find("locked"), std::string::npos) << strError;
    // Closing the only descriptor of that open file releases the lock. The append that follows
    // succeeds, and the single "{}" in the file shows that the refused one left nothing behind.
    close(nHolder);
    EXPECT_TRUE(AppendResultsRecord(strPath, "{}", strError)) << strError;
    EXPECT_EQ(CTempDir::Read(strPath), "{}\n");
}

// Both entry points are tried on each path, the check made beforehand and the append itself, and
// both must give the system's reason.
TEST(ResultsFileTest, APathThatCannotTakeRecordsIsNamedWithTheReason)
{
    const CTempDir dir;
    // Mode 0500 lets the owner list and enter the directory, but not create a file in it.
    ASSERT_EQ(mkdir(dir.Path("locked").c_str(), 0500), 0);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    // szReason is the part of the message to look for. bNeedsNonRoot marks the case that depends
    // on permission bits, which root is not held to.
    const struct {
        const char* szName;
        std::string strPath;
        const char* szReason;
        bool bNeedsNonRoot;
    } CASES[] = {
        {"a directory", dir.Path(""), "Is a directory", false},
        {"a missing directory", dir.Path("no/such/results.jsonl"), "No such file or directory", false},
        {"a directory without write permission", dir.Path("locked/results.jsonl"), "Permission denied", true},
        {"a FIFO (which would block the open)", dir.Path("fifo"), "not a regular file", false},
    };
    for (const auto& c : CASES) {
        if (c.bNeedsNonRoot && geteuid() == 0)
            continue;  // root writes there anyway
        std::string strError;
        EXPECT_FALSE(CheckResultsFile(c.strPath, strError)) << c.szName;
        EXPECT_NE(strError.find(c.strPath), std::string::npos) << c.szName << ": " << strError;
        EXPECT_NE(strError.find(c.szReason), std::string::npos) << c.szName << ": " << strError;
        // Emptied so that the reason found next comes from the append and is not left over from
        // the check.
        strError.clear();
        EXPECT_FALSE(AppendResultsRecord(c.strPath, "{}", strError)) << c.szName;
        EXPECT_NE(strError.find(c.szReason), std::string::npos) << c.szName << ": " << strError;
    }
}

}  // namespace
