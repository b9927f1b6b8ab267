// The faults the simulator puts on the line on request, and --once.
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include "HexGen.h"
#include "HexWriter.h"
#include "SimFixture.h"

namespace {

// Holds one image and its HEX records for the tests below. 160 bytes at 16 a record give
// m_lines[0] to m_lines[9], with the end record in m_lines[10]. The simulator's fault options
// count lines from 1, so line n of a first download is m_lines[n - 1].
class SimFaultTest : public CSimFixture {
protected:
    void SetUp() override
    {
        m_data = PatternBytes(160, 3);
        m_lines = HexRecords(0, m_data, 16);   // ten data records and the end
    }
    // Leaves the board waiting for the first HEX line, with the echo of "fF" already read. A
    // failing ASSERT here returns from this helper only, so the calling test still runs on.
    void StartDownload(const CSimOptions& options)
    {
        StartSim(options);
        Wake();
        ASSERT_EQ(Ask("fF", "\r\n"), "f\r\n");
    }
    // The range is not checked: nFirst + nCount must stay within m_lines.size(), or the iterators
    // run past the end.
    std::vector<std::string> Lines(std::size_t nFirst, std::size_t nCount) const
    {
        return std::vector<std::string>(m_lines.begin() + nFirst, m_lines.begin() + nFirst + nCount);
    }

    std::vector<std::uint8_t> m_data;
    std::vector<std::string> m_lines;
};

// The end record's "OK", followed as a board may follow it, flash and EEPROM alike; the board is back at its commands.
TEST_F(SimFaultTest, OkEndFollowsTheOkAsAsked)
{
    const struct {
        EOkEnd eEnd;
        const char* szReply;
    } table[] = {{EOkEnd::PROMPT, "OK\r\n:>"}, {EOkEnd::GT, "OK>"}, {EOkEnd::CRLF_GT, "OK\r\n>"}, {EOkEnd::BARE, "OK"}};
    for (const auto& row : table) {
        for (const char* szStart : {"fF", "eE"}) {
            CSimOptions options;
            options.m_eOkEnd = row.eEnd;
            StartSim(options);
            Wake();
            ASSERT_EQ(Ask(szStart, "\r\n"), std::string(1, szStart[0]) + "\r\n");
            SendLines(Lines(0, m_lines.size() - 1));
            // Unanswered() collects whatever comes within SILENCE, so bytes beyond the expected
            // ones show up too. Reading until "OK" would accept all four endings alike.
            EXPECT_EQ(Unanswered(m_lines.back() + "\n"), row.szReply) << szStart;
            EXPECT_EQ(szStart[0] == 'f' ? m_pSim->FlashDump() : m_pSim->EepromDump(), m_data) << szStart;
            // An empty-looking but complete answer to "iI" shows that the download mode has been
            // left, whichever ending was sent.
            EXPECT_EQ(Ask("iI", ":>"), "\r\n:>") << szStart;
        }
    }
}

TEST_F(SimFaultTest, SilentAfterHangsTheBoardUntilAResetFrame)
{
    CSimOptions options;
    options.m_nSilentAfter = 3;
    StartDownload(options);
    EXPECT_EQ(SendLines(Lines(0, 3)), (std::vector<std::string>{".", ".", "."}));
    // Three lines were answered; the fourth is the first to meet silence. The commands and "CON"
    // that follow must not wake the board either, which leaves the reset frame as the way back.
    EXPECT_EQ(Unanswered(m_lines[3] + "\n"), "");
    EXPECT_EQ(Unanswered("iICON"), "");
    EXPECT_EQ(Ask(ResetFrameUnit0(), ":>"), "[BTL-ZR]\r\n:>");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
}

TEST_F(SimFaultTest, DropReplyLosesOnlyTheAnswer)
{
    CSimOptions options;
    options.m_setDropReply = {2};
    StartDownload(options);
    EXPECT_EQ(SendLines(Lines(0, 1)), std::vector<std::string>{"."});
    EXPECT_EQ(Unanswered(m_lines[1] + "\n"), "");
    // From index 2, size() - 2 = 9 lines remain: eight data records and the end record.
    std::vector<std::string> replies = SendLines(Lines(2, m_lines.size() - 2));
    EXPECT_EQ(replies.back(), "OK\r\n:>");
    // Bytes 16 to 31 came with the unanswered line, so a full match shows that it was programmed
    // although its reply was lost.
    EXPECT_EQ(m_pSim->FlashDump(), m_data);
}

TEST_F(SimFaultTest, ReplyCharErrorRejectsLineOnceAndARetrySucceeds)
{
    CSimOptions options;
    options.m_mapReplyChar = {{2, 'C'}, {10, '*'}};
    StartDownload(options);
    EXPECT_EQ(SendLines(Lines(0, 2)), (std::vector<std::string>{".", "C"}));
    // The transfer has ended; the retry counts on from line 3 and goes through.
    ASSERT_EQ(Ask("fF", "\r\n"), "f\r\n");
    const std::vector<std::string> replies = SendLines(m_lines);
    std::vector<std::string> expected(m_lines.size(), ".");
    expected[7] = "*";   // line 10 of the run: a good character is just passed on
    expected.back() = "OK\r\n:>";
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(m_pSim->FlashDump(), m_data);
}

TEST_F(SimFaultTest, RestartAfterAnswersTheNextLineWithTheBanner)
{
    CSimOptions options;
    options.m_nRestartAfter = 2;
    StartDownload(options);
    EXPECT_EQ(SendLines(Lines(0, 2)), (std::vector<std::string>{".", "."}));
    m_client.Write(m_lines[2] + "\n");
    EXPECT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), "[BTL-ZR]\r\n:>");
    // In command mode again: the next HEX line is not answered.
    EXPECT_EQ(Unanswered(m_lines[3] + "\n"), "");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
    // Two lines of 16 bytes make the 32 that remain: flash outlasts the restart, and neither the
    // line answered with the banner nor the one after it was programmed.
    EXPECT_EQ(m_pSim->FlashDump(), std::vector<std::uint8_t>(m_data.begin(), m_data.begin() + 32));
}

TEST_F(SimFaultTest, HangupAfterCutsTheLine)
{
    CSimOptions options;
    options.m_nHangupAfter = 2;
    StartDownload(options);
    EXPECT_EQ(SendLines(Lines(0, 2)), (std::vector<std::string>{".", "."}));
    EXPECT_TRUE(m_client.WaitForHangup(REPLY_TIMEOUT));
    // The end is awaited before End() is asked for the reason, as the client may notice the cut
    // line first.
    EXPECT_TRUE(m_pSim->WaitForEnd(REPLY_TIMEOUT));
    EXPECT_EQ(m_pSim->End(), ESimEnd::HANGUP);
}

TEST_F(SimFaultTest, NoiseAndNulBetweenRepliesAreIgnorableBytesOnly)
{
    CSimOptions options;
    options.m_bNoise = true;
    options.m_bNul = true;
    options.m_nSeed = 42;
    StartSim(options);
    std::vector<std::string> sends = {"CON", "vV", "fF"};
    std::vector<std::string> replies = {"[BTL-ZR]\r\n:>", "v\r\n[ZR-2.07-SIM]\r\n:>", "f\r\n"};
    for (const std::string& strLine : m_lines) {
        sends.push_back(strLine + "\n");
        replies.push_back(".");
    }
    // The loop gave every HEX line a "."; the last one is the end record, which is answered with
    // "OK" and the prompt.
    replies.back() = "OK\r\n:>";

    std::string strRaw;
    for (std::size_t i = 0; i < sends.size(); ++i) {
        m_client.Write(sends[i]);
        std::string strWanted;
        for (std::size_t j = 0; j <= i; ++j)
            strWanted += replies[j];
        // The predicate sees just the text of this call, so strRaw goes in front of it. Comparing
        // everything so far lets noise that trails one reply be read with the next. Both sides are
        // stripped, so a reply byte that counts as noise cannot upset the comparison.
        strRaw += m_client.ReadUntil(
            [&](const std::string& str) { return StripNoise(strRaw + str) == StripNoise(strWanted); },
            REPLY_TIMEOUT);
    }
    strRaw += m_client.ReadFor(SILENCE);
    EXPECT_EQ(m_pSim->FlashDump(), m_data);

    // Every reply arrives whole, and only noise bytes stand between them.
    std::size_t nAt = 0;
    for (const std::string& strReply : replies) {
        // Searching on from the end of the previous reply keeps the order. Should the match lie
        // too far on, the bytes skipped on the way are not all noise and the check below fails.
        const std::size_t nFound = strRaw.find(strReply, nAt);
        ASSERT_NE(nFound, std::string::npos) << strReply;
        EXPECT_EQ(StripNoise(strRaw.substr(nAt, nFound - nAt)), "") << "before " << strReply;
        nAt = nFound + strReply.size();
    }
    EXPECT_EQ(StripNoise(strRaw.substr(nAt)), "");
    std::size_t nNul = 0;
    std::size_t nHigh = 0;
    for (char c : strRaw) {
        nNul += c == '\0';
        // Plain char may be signed, and then a high byte would be negative and never reach 0x80
        // without the cast.
        nHigh += static_cast<unsigned char>(c) >= 0x80;
    }
    // Without these two counts the test would also pass on a line that carried no noise at all.
    EXPECT_GT(nNul, 0u);
    EXPECT_GT(nHigh, 0u);
}

TEST_F(SimFaultTest, SplitWritesEveryByteOnItsOwn)
{
    CSimOptions options;
    options.m_bSplit = true;
    options.m_nSplitGapMs = 10;
    StartSim(options);
    m_client.Write("CON");
    ASSERT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), "[BTL-ZR]\r\n:>");
    // The clock starts once the banner is in, so its own gaps do not count. The bound below is 18
    // * 9 ms = 162 ms, a little under the 10 ms asked for per gap.
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask("vV", ":>"), "v\r\n[ZR-2.07-SIM]\r\n:>");
    // Nineteen bytes, eighteen gaps.
    EXPECT_GE(std::chrono::steady_clock::now() - tpStart, 18 * 9ms);
}

// A file that cannot be opened gives an empty vector, just as an empty file does. Where that
// matters, the caller has to check the stream itself.
std::vector<std::uint8_t> ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST_F(SimFaultTest, OnceEndsAfterTheFirstDownloadAndWritesDumps)
{
    // Unique per process: other build trees may run the same tests at the same time.
    const std::string strPrefix = ::testing::TempDir() + std::to_string(::getpid());
    const std::string strFlash = strPrefix + "_sim_once_flash.bin";
    const std::string strEeprom = strPrefix + "_sim_once_eeprom.bin";
    // Files left from an earlier run under the same process number must not pass for this run's
    // dumps.
    std::remove(strFlash.c_str());
    std::remove(strEeprom.c_str());
    CSimOptions options;
    options.m_bOnce = true;
    options.m_strDumpFlash = strFlash;
    options.m_strDumpEeprom = strEeprom;
    StartDownload(options);
    EXPECT_EQ(SendLines(m_lines).back(), "OK\r\n:>");
    // The dumps are read after the simulator has ended, not as soon as the "OK" arrives.
    ASSERT_TRUE(m_pSim->WaitForEnd(REPLY_TIMEOUT));
    EXPECT_EQ(m_pSim->End(), ESimEnd::DOWNLOAD_OK);
    EXPECT_EQ(ReadFile(strFlash), m_data);
    // Nothing programmed: an empty dump, but a dump.
    std::ifstream eeprom(strEeprom, std::ios::binary);
    EXPECT_TRUE(eeprom.good());
    EXPECT_TRUE(ReadFile(strEeprom).empty());
    std::remove(strFlash.c_str());
    std::remove(strEeprom.c_str());
}

TEST_F(SimFaultTest, OnceEndsAlsoWhenTheDownloadFails)
{
    CSimOptions options;
    options.m_bOnce = true;
    StartDownload(options);
    // The record's bytes 04 00 10 00 11 22 33 44 add up to BE, so its checksum would have to be
    // 42. With FF it is refused with 'C', and that one refusal ends the run.
    EXPECT_EQ(SendLines({":0400100011223344FF"}), std::vector<std::string>{"C"});
    ASSERT_TRUE(m_pSim->WaitForEnd(REPLY_TIMEOUT));
    EXPECT_EQ(m_pSim->End(), ESimEnd::DOWNLOAD_FAILED);
}

}  // namespace
