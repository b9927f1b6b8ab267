// The record check, line by line and through the download's own reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CheckedFile.h"
#include "HexGen.h"
#include "HexRecordCheck.h"
#include "HexWriter.h"
#include "Sha256.h"

namespace {

const std::string EOF_RECORD = ":00000001FF";
const std::string DATA_RECORD = ":0300300002337A1E";  // three bytes at 0x0030

// Feeds whole lines, each with its LF, as the reader delivers short lines.
CHexRecordCheck CheckLines(const std::vector<std::string>& lines)
{
    CHexRecordCheck check;
    for (const std::string& strLine : lines)
        check.AddPiece(strLine + "\n");
    check.Finish();
    return check;
}

std::string FirstFinding(const CHexRecordCheck& check)
{
    if (check.Findings().empty())
        return "";
    const SHexFinding& finding = check.Findings().front();
    return std::to_string(finding.nLine) + (finding.bError ? " error: " : " warning: ") + finding.strText;
}

struct SLineCase {
    const char* szName;
    std::vector<std::string> lines;
    int nErrors;
    int nWarnings;
    std::string strFirst;  // line, kind and the start of the text of the first finding
};

class HexRecordLineTest : public ::testing::TestWithParam<SLineCase> {};

TEST_P(HexRecordLineTest, FindsWhatIsWrongAndWhere)
{
    const SLineCase& c = GetParam();
    const CHexRecordCheck check = CheckLines(c.lines);
    EXPECT_EQ(check.ErrorCount(), c.nErrors) << FirstFinding(check);
    EXPECT_EQ(check.WarningCount(), c.nWarnings) << FirstFinding(check);
    EXPECT_EQ(FirstFinding(check).substr(0, c.strFirst.size()), c.strFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HexRecordLineTest,
    ::testing::Values(
        SLineCase{"GoodImage", {DATA_RECORD, ":020000040800F2", ":0400000508000131BD", EOF_RECORD}, 0, 0, ""},
        SLineCase{"LowerCaseDigits", {":0300300002337a1e", EOF_RECORD}, 0, 0, ""},
        SLineCase{"BlankLinesAnywhere", {"", DATA_RECORD, "  \t", EOF_RECORD, "", "\r"}, 0, 0, ""},
        SLineCase{"WrongChecksum", {DATA_RECORD, ":0300300002337A1F", EOF_RECORD}, 1, 0,
                  "2 error: checksum 0x1F is wrong, 0x1E expected"},
        SLineCase{"NotAHexDigit", {":03003000023G7A1E", EOF_RECORD}, 1, 0,
                  "1 error: 'G' at column 13 is not a hex digit"},
        SLineCase{"CarriageReturnInside", {":030030\r0002337A1E", EOF_RECORD}, 1, 0,
                  "1 error: byte 0x0D at column 8 is not a hex digit"},
        SLineCase{"OddDigitCount", {":0300300002337A1", EOF_RECORD}, 1, 0, "1 error: odd number of hex digits (15)"},
        SLineCase{"TooShort", {":00000001", EOF_RECORD}, 1, 0, "1 error: the record is too short: 4 bytes"},
        SLineCase{"StartCodeOnly", {":", EOF_RECORD}, 1, 0, "1 error: the record is too short: 0 bytes"},
        SLineCase{"LengthDisagrees", {":0400300002337A1D", EOF_RECORD}, 1, 0,
                  "1 error: the length byte says 4 data bytes, the record holds 3"},
        SLineCase{"UnknownType", {":00000006FA", EOF_RECORD}, 1, 0, "1 error: unknown record type 0x06"},
        SLineCase{"EndOfFileWithData", {":01000001AA54"}, 2, 0,
                  "1 error: a record of type 0x01 (end-of-file) needs 0 data bytes, this one has 1"},
        SLineCase{"ExtendedAddressOneByte", {":0100000408F3", EOF_RECORD}, 1, 0,
                  "1 error: a record of type 0x04 (extended linear address) needs 2"},
        // A record is a record wherever it stands: one that does not begin its
        // line would go out as a comment, or after blanks as the record.
        SLineCase{"StartCodeIndented", {"  " + DATA_RECORD, EOF_RECORD}, 1, 0,
                  "1 error: the record starts after \"  \": its ':' must be the first character of the line"},
        SLineCase{"RecordAfterText", {DATA_RECORD, "xx" + DATA_RECORD, EOF_RECORD}, 1, 0,
                  "2 error: the record starts after \"xx\": its ':'"},
        SLineCase{"RecordAfterATab", {"\t" + DATA_RECORD, EOF_RECORD}, 1, 0, "1 error: the record starts after \"\\x09\""},
        SLineCase{"RecordAfterLongText", {std::string(20, 'x') + DATA_RECORD, EOF_RECORD}, 1, 0,
                  "1 error: the record starts after \"xxxxxxxxxxxxxxxx...\""},
        SLineCase{"ColonInACommentIsAWarning", {"; built: 2024-01-01 12:30", DATA_RECORD, EOF_RECORD}, 0, 1,
                  "1 warning: not a record"},
        SLineCase{"RecordInAComment", {"; old:0300300002337A1E", DATA_RECORD, EOF_RECORD}, 1, 0,
                  "1 error: the record starts after \"; old\""},
        SLineCase{"RecordOutOfPlaceAfterEndOfFile", {EOF_RECORD, "x" + DATA_RECORD}, 1, 0,
                  "2 error: the record starts after \"x\""},
        SLineCase{"StartCodeMissing", {DATA_RECORD.substr(1), EOF_RECORD}, 1, 0,
                  "1 error: the record has no start code"},
        SLineCase{"CommentIsAWarning", {"; built 2024-01-01", DATA_RECORD, EOF_RECORD}, 0, 1,
                  "1 warning: not a record"},
        SLineCase{"TrailingSpaceIsAWarning", {DATA_RECORD + "  ", EOF_RECORD}, 0, 1,
                  "1 warning: white space after the record"},
        SLineCase{"RecordAfterEndOfFile", {EOF_RECORD, "", DATA_RECORD, EOF_RECORD}, 2, 0,
                  "3 error: a line after the end-of-file record"},
        SLineCase{"CommentAfterEndOfFile", {EOF_RECORD, "; trailer"}, 1, 0,
                  "2 error: a line after the end-of-file record"},
        SLineCase{"NoEndOfFile", {DATA_RECORD, ":0100100000EF"}, 1, 0, "2 error: no end-of-file record"},
        SLineCase{"FaultyEndOfFileIsNoEnd", {DATA_RECORD, ":00000001FE"}, 2, 0, "2 error: checksum"},
        // Where the data goes: every address once, and no record past its segment's end.
        SLineCase{"SameRecordTwice", {DATA_RECORD, ":0100100000EF", DATA_RECORD, EOF_RECORD}, 1, 0,
                  "3 error: its data at 0x00000030 was given before, at line 1: two records for one address"},
        SLineCase{"OverlapWithALaterRecord", {":020031000102CA", DATA_RECORD, EOF_RECORD}, 1, 0,
                  "2 error: its data at 0x00000031 was given before, at line 1"},
        SLineCase{"OverlapWithABlockOfRecords", {":020000000102FB", ":020002000304F5", ":020004000506EF", ":0100030000FC",
                  EOF_RECORD}, 1, 0, "4 error: its data at 0x00000003 was given before, by the records of lines 1 to 3"},
        SLineCase{"RecordsSideBySide", {":020002000304F5", ":020000000102FB", ":020004000506EF", EOF_RECORD}, 0, 0, ""},
        SLineCase{"SameOffsetInAnotherLinearSegment", {DATA_RECORD, ":020000040001F9", DATA_RECORD, EOF_RECORD}, 0, 0,
                  ""},
        SLineCase{"SameAddressThroughASegmentRecord", {":020000021000EC", ":01000000AA55", ":020000040001F9",
                  ":01000000AA55", EOF_RECORD}, 1, 0, "4 error: its data at 0x00010000 was given before, at line 2"},
        SLineCase{"RecordPastItsSegmentEnd", {":04FFFE0001020304F5", EOF_RECORD}, 1, 0,
                  "1 error: the record runs past the end of its 64 KiB segment (offset 0xFFFE and 4 bytes)"},
        SLineCase{"RecordUpToItsSegmentEnd", {":02FFFE000102FE", EOF_RECORD}, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(HexRecordCheckTest, EmptyInputHasNoEndOfFileRecord)
{
    CHexRecordCheck check;
    check.Finish();
    ASSERT_EQ(check.ErrorCount(), 1);
    EXPECT_EQ(FirstFinding(check), "1 error: the file is empty: no end-of-file record");
}

// The pieces the reader delivers: a line longer than a piece arrives cut, a
// zero byte cuts a line or empties it. Each is one fault on its own line, and
// the lines after it keep their numbers.
TEST(HexRecordCheckTest, PiecesThatTheReaderCutsAreFaultsOfTheirLine)
{
    CHexRecordCheck check;
    check.AddPiece(DATA_RECORD + "\n");                                  // line 1
    check.AddPiece(":" + std::string(CHexRecordCheck::PIECE_LIMIT - 1, '0'));  // line 2, first piece
    check.AddPiece(std::string(46, '0') + "\n");                          // line 2, the rest
    check.AddPiece(":03003000");                                         // line 3, cut by a zero byte
    check.AddPiece("");                                                  // line 4, began with a zero byte
    check.AddPiece(":0300300002337A1F\n");                               // line 5
    check.AddPiece(EOF_RECORD + "\n");
    check.Finish();

    ASSERT_EQ(check.ErrorCount(), 4);
    const auto& findings = check.Findings();
    EXPECT_EQ(findings[0].nLine, 2);
    EXPECT_NE(findings[0].strText.find("longer than 253 characters"), std::string::npos);
    EXPECT_EQ(findings[1].nLine, 3);
    EXPECT_NE(findings[1].strText.find("zero byte after column 9"), std::string::npos);
    EXPECT_EQ(findings[2].nLine, 4);
    EXPECT_NE(findings[2].strText.find("begins with a zero byte"), std::string::npos);
    EXPECT_EQ(findings[3].nLine, 5);
    EXPECT_EQ(check.LineCount(), 6);
}

TEST(HexRecordCheckTest, KeepsABoundedListButCountsEveryFault)
{
    std::vector<std::string> lines(3 * CHexRecordCheck::MAX_FINDINGS_KEPT, ":0300300002337A1F");
    lines.push_back(EOF_RECORD);
    const CHexRecordCheck check = CheckLines(lines);
    EXPECT_EQ(check.ErrorCount(), static_cast<int>(3 * CHexRecordCheck::MAX_FINDINGS_KEPT));
    EXPECT_EQ(check.Findings().size(), CHexRecordCheck::MAX_FINDINGS_KEPT);
}

// The counts a download's proof rests on: the piece that holds the end
// record is the last one the board must get, blank lines after it are never
// sent, and every piece of a long line counts as the download sends it.
TEST(HexRecordCheckTest, CountsPiecesAsTheDownloadSendsThem)
{
    const CHexRecordCheck trailing = CheckLines({DATA_RECORD, EOF_RECORD, "", "  "});
    EXPECT_EQ(trailing.ErrorCount(), 0) << FirstFinding(trailing);
    EXPECT_EQ(trailing.PieceCount(), 4);
    EXPECT_EQ(trailing.EndRecordPiece(), 2);

    CHexRecordCheck longLine;
    longLine.AddPiece(std::string(CHexRecordCheck::PIECE_LIMIT, '0'));
    longLine.AddPiece("00\n");
    longLine.AddPiece("");  // a piece that began with a zero byte: nothing to send
    longLine.AddPiece(EOF_RECORD + "\n");
    longLine.Finish();
    EXPECT_EQ(longLine.PieceCount(), 4);
    EXPECT_EQ(longLine.SendablePieceCount(), 3);
    EXPECT_EQ(longLine.EndRecordPiece(), 4);

    EXPECT_EQ(CheckLines({DATA_RECORD}).EndRecordPiece(), 0);
}

// Through the reader, on the file as it is opened once: CR LF line ends and a
// last line without one are what files have, and must pass without a
// finding; anything but a regular file is refused at once, without waiting
// for a writer or reading for ever.
class HexFileCheckTest : public ::testing::Test {
protected:
    std::string Write(const std::string& strContent)
    {
        std::ofstream out(m_strPath, std::ios::binary);
        out << strContent;
        return m_strPath;
    }
    void TearDown() override
    {
        std::remove(m_strPath.c_str());
        std::remove(m_strFifo.c_str());
    }
    std::string m_strPath = "/tmp/qv_cli_check_" + std::to_string(getpid()) + ".hex";
    std::string m_strFifo = "/tmp/qv_cli_check_" + std::to_string(getpid()) + ".fifo";
};

TEST_F(HexFileCheckTest, CrLfFileWithoutFinalLineEndPasses)
{
    const std::string strContent = HexText(HexRecords(0x1F000, PatternBytes(300, 7), 32), "\r\n", false);
    CCheckedFile file;
    CHexRecordCheck check;
    std::string strProblem;
    ASSERT_EQ(file.Open(Write(strContent), check, strProblem), ECheckResult::CHECKED) << strProblem;
    EXPECT_EQ(check.ErrorCount(), 0) << FirstFinding(check);
    EXPECT_EQ(check.WarningCount(), 0) << FirstFinding(check);
    EXPECT_EQ(check.DataBytes(), 300);
    // The digest of the text that was checked, for the engine to send it only as it is.
    CSha256 sha;
    sha.Update(strContent.data(), strContent.size());
    EXPECT_EQ(file.Sha256(), sha.Hex());
    EXPECT_EQ(file.Size(), static_cast<long long>(strContent.size()));
}

TEST_F(HexFileCheckTest, LongRecordIsCutAsTheDownloadWouldCutIt)
{
    // 128 data bytes make a record of 267 characters.
    const std::vector<std::string> lines = HexRecords(0, PatternBytes(128, 3), 128);
    CCheckedFile file;
    CHexRecordCheck check;
    std::string strProblem;
    ASSERT_EQ(file.Open(Write(lines[0] + "\n" + lines[1] + "\n"), check, strProblem), ECheckResult::CHECKED);
    ASSERT_EQ(check.ErrorCount(), 1);
    EXPECT_EQ(FirstFinding(check).substr(0, 47), "1 error: the line is longer than 253 characters");
    EXPECT_TRUE(check.EndOfFileSeen());
}

// The longest line that arrives whole is 253 characters and its line end,
// whichever line end it has; one character more is refused, and the message
// says the limit the reader has.
TEST_F(HexFileCheckTest, TheLongestWholeLineIs253Characters)
{
    const std::string strLongest = HexRecords(0, PatternBytes(121, 4), 121)[0];
    ASSERT_EQ(strLongest.size(), 253u);
    for (const char* szEnd : {"\n", "\r\n"}) {
        for (const bool bOneMore : {false, true}) {
            const std::string strLine = strLongest + (bOneMore ? " " : "");
            CCheckedFile file;
            CHexRecordCheck check;
            std::string strProblem;
            ASSERT_EQ(file.Open(Write(strLine + szEnd + EOF_RECORD + "\n"), check, strProblem),
                      ECheckResult::CHECKED);
            EXPECT_EQ(check.ErrorCount(), bOneMore ? 1 : 0) << FirstFinding(check);
            if (bOneMore) {
                EXPECT_EQ(FirstFinding(check), "1 error: the line is longer than 253 characters: the download would "
                                               "send it in pieces");
            }
        }
    }
}

// The engine is given a name of the checked file itself: a path that names
// another file by the time the download opens it changes nothing.
TEST_F(HexFileCheckTest, TheEngineReadsTheFileThatWasChecked)
{
    const std::string strChecked = EOF_RECORD + "\n";
    CCheckedFile file;
    CHexRecordCheck check;
    std::string strProblem;
    ASSERT_EQ(file.Open(Write(strChecked), check, strProblem), ECheckResult::CHECKED) << strProblem;
    std::remove(m_strPath.c_str());
    Write(DATA_RECORD + "\n" + EOF_RECORD + "\n");
    EXPECT_NE(file.EnginePath(), m_strPath);
    std::ifstream in(file.EnginePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), strChecked);
}

TEST_F(HexFileCheckTest, OnlyARegularFileIsTaken)
{
    ASSERT_EQ(mkfifo(m_strFifo.c_str(), 0600), 0);
    const struct {
        std::string strPath;
        const char* szProblem;
    } cases[] = {
        {"/nonexistent/image.hex", "cannot be read (No such file or directory)"},
        {"/tmp", "is a directory, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        // No writer: a blocking open would wait for one for ever.
        {m_strFifo, "is a FIFO or pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        CCheckedFile file;
        CHexRecordCheck check;
        std::string strProblem;
        EXPECT_EQ(file.Open(c.strPath, check, strProblem), ECheckResult::UNREADABLE) << c.strPath;
        EXPECT_EQ(strProblem.rfind(c.szProblem, 0), 0u) << c.strPath << ": " << strProblem;
    }
}

}  // namespace
