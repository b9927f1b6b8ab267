// HEX downloads into flash and EEPROM, line by line, checked against the images.
#include "HexGen.h"
#include "HexWriter.h"
#include "SimFixture.h"

namespace {

struct SShapeCase {
    const char* name;
    bool bEeprom;
    std::uint32_t nAddress;
    std::size_t nSize;
    std::size_t nRecordSize;
    const char* lineEnd;
};

// The sizes and addresses are picked for their edges. 1000 bytes in records of 16 leave a last
// record of 8, and 333 in records of 32 leave one of 13. 0xFF00 plus 0x300 ends at 0x101FF, beyond
// what a 16-bit record address can reach, and 0x1F000 plus 0x1000 ends at 0x1FFFF.
const SShapeCase SHAPES[] = {
    {"Flash16ByteRecordsLf", false, 0x0000, 1000, 16, "\n"},
    {"Flash32ByteRecordsCrLf", false, 0x0100, 2048, 32, "\r\n"},
    {"FlashAcross64KWithExtendedLinearAddress", false, 0xFF00, 0x300, 16, "\r\n"},
    {"FlashUpToTheLastByte", false, 0x1F000, 0x1000, 32, "\n"},
    {"EepromWhole", true, 0x0000, 4096, 16, "\n"},
    {"EepromOddLengthCrLf", true, 0x0010, 333, 32, "\r\n"},
};

void PrintTo(const SShapeCase& c, std::ostream* os) { *os << c.name; }

class SimDownloadTest : public CSimFixture, public ::testing::WithParamInterface<SShapeCase> {};

TEST_P(SimDownloadTest, ProgramsImageByteForByte)
{
    const SShapeCase& c = GetParam();
    StartSim(CSimOptions{});
    Wake();
    const std::vector<std::uint8_t> data = PatternBytes(c.nSize, c.nSize);
    std::vector<std::string> lines = HexRecords(c.nAddress, data, c.nRecordSize);
    // Comments and blank lines are answered and skipped.
    lines.insert(lines.begin() + 1, "; comment");
    // This position already counts the comment inserted above, so the order is record, comment,
    // record, blank line, and then the rest. The list needs at least two records to begin with.
    lines.insert(lines.begin() + 3, "");

    ASSERT_EQ(Ask(c.bEeprom ? "eE" : "fF", "\r\n"), c.bEeprom ? "e\r\n" : "f\r\n");
    const std::vector<std::string> replies = SendLines(lines, c.lineEnd);
    // The last reply is left out here because the end record is answered with OK and the prompt,
    // not with a dot.
    for (std::size_t i = 0; i + 1 < replies.size(); ++i)
        ASSERT_EQ(replies[i], ".") << "line " << i + 1 << ": " << lines[i];
    EXPECT_EQ(replies.back(), "OK\r\n:>");

    // The dump is compared with the data alone even where a case starts above address 0, so it has
    // to begin at the first programmed byte, without padding before it.
    EXPECT_EQ(c.bEeprom ? m_pSim->EepromDump() : m_pSim->FlashDump(), data);
    // The other memory has to stay untouched, which catches a download that went to the wrong one.
    EXPECT_TRUE((c.bEeprom ? m_pSim->FlashDump() : m_pSim->EepromDump()).empty());
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
}

INSTANTIATE_TEST_SUITE_P(Shapes, SimDownloadTest, ::testing::ValuesIn(SHAPES),
                         [](const ::testing::TestParamInfo<SShapeCase>& info) { return info.param.name; });

struct SErrorCase {
    const char* name;
    bool bEeprom;
    bool bStrict;
    std::string badLine;
    const char* reply;
    const char* nextReply;   // to a good line after it; nullptr: the transfer has ended
};

// Good bytes at addresses 0 to 3, sent before each bad line so that the dump shows what an error
// leaves behind.
const std::string LINE1 = HexRecord(0x00, 0x0000, {1, 2, 3, 4});

// The bytes of the BadChecksum line before its last add up to BE, so 42 would be the matching
// checksum and FF is wrong. The OutsideFlash record covers 0x0FFE to 0x1000, and only its last
// byte lies beyond the 0x1000 bytes set up by the test; the whole record is refused all the same.
// The extended address record is itself accepted, but it moves the next line from 0x0004 to
// 0x10004, which is why the "P" comes one line later.
const SErrorCase ERRORS[] = {
    {"BadChecksum", false, false, ":0400100011223344FF", "C", nullptr},
    {"MalformedRecord", false, false, ":04001000112233", "B", nullptr},
    {"UnknownRecordType", true, false, HexRecord(0x06, 0, {}), "B", nullptr},
    {"OverlongLine", false, false, ":" + std::string(2000, '0'), "B", nullptr},
    {"OutsideFlash", false, false, HexRecord(0x00, 0x0FFE, {1, 2, 3}), "P", nullptr},
    {"OutsideEeprom", true, false, HexRecord(0x00, 0x1000, {1}), "P", nullptr},
    {"OutsideFlashAfterExtendedAddress", false, false, HexRecord(0x04, 0, {0, 1}), ".", "P"},
    {"CommentSkipped", false, false, "# not a record", ".", "."},
    {"CommentInStrictMode", false, true, "# not a record", "B", nullptr},
    {"BlankLineInStrictMode", true, true, "", "B", nullptr},
};

void PrintTo(const SErrorCase& c, std::ostream* os) { *os << c.name; }

class SimLineErrorTest : public CSimFixture, public ::testing::WithParamInterface<SErrorCase> {};

TEST_P(SimLineErrorTest, AnswersAndEndsTransferOnError)
{
    const SErrorCase& c = GetParam();
    CSimOptions options;
    options.m_nFlashSize = 0x1000;
    options.m_nEepromSize = 0x1000;
    options.m_bStrict = c.bStrict;
    StartSim(options);
    Wake();
    ASSERT_EQ(Ask(c.bEeprom ? "eE" : "fF", "\r\n"), c.bEeprom ? "e\r\n" : "f\r\n");
    ASSERT_EQ(SendLines({LINE1, c.badLine}), (std::vector<std::string>{".", c.reply}));

    // The address follows directly on LINE1's four bytes, so an accepted line makes the dump 1 to
    // 5 without a gap.
    const std::string strNext = HexRecord(0x00, 0x0004, {5});
    if (c.nextReply == nullptr) {
        // Back in command mode: HEX lines get no answer, commands do.
        EXPECT_EQ(Unanswered(strNext + "\n"), "");
        EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
    } else {
        EXPECT_EQ(SendLines({strNext}), std::vector<std::string>{c.nextReply});
    }
    // The bad line never reaches the memory.
    const std::vector<std::uint8_t> dump = c.bEeprom ? m_pSim->EepromDump() : m_pSim->FlashDump();
    std::vector<std::uint8_t> expected = {1, 2, 3, 4};
    // Only a dot means that the fifth byte was stored; after "P" the dump still holds four. The
    // std::string makes this a comparison of text, since two plain char pointers would be compared
    // by address.
    if (c.nextReply != nullptr && std::string(c.nextReply) == ".")
        expected.push_back(5);
    EXPECT_EQ(dump, expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, SimLineErrorTest, ::testing::ValuesIn(ERRORS),
                         [](const ::testing::TestParamInfo<SErrorCase>& info) { return info.param.name; });

struct SPageCase {
    const char* name;
    bool bEeprom;
    int nDelayMs;
    char chReply;
};

// For flash, the digit is the delay in units of 10 ms, rounded up: 20 gives '2', 5 gives '1' and
// 90 gives '9'. 300 ms no longer fits one digit and is answered with 'z'. EEPROM answers 'w' for
// the same 20 ms that gives '2' in flash.
const SPageCase PAGES[] = {
    {"Flash20msAsksForTwoTenths", false, 20, '2'},
    {"Flash5msRoundsUp", false, 5, '1'},
    {"Flash90msIsTheLargestDigit", false, 90, '9'},
    {"FlashLongEraseAsksForLongPause", false, 300, 'z'},
    {"EepromAlwaysAsksWithW", true, 20, 'w'},
};

void PrintTo(const SPageCase& c, std::ostream* os) { *os << c.name; }

class SimPageDelayTest : public CSimFixture, public ::testing::WithParamInterface<SPageCase> {};

TEST_P(SimPageDelayTest, FirstRecordOfEachPageAsksToWait)
{
    const SPageCase& c = GetParam();
    CSimOptions options;
    options.m_nPageDelayMs = c.nDelayMs;
    StartSim(options);
    Wake();
    // 1024 bytes in 16-byte records: two pages of 512.
    const std::vector<std::uint8_t> data = PatternBytes(1024, 7);
    const std::vector<std::string> lines = HexRecords(0, data, 16);
    ASSERT_EQ(Ask(c.bEeprom ? "eE" : "fF", "\r\n"), c.bEeprom ? "e\r\n" : "f\r\n");

    std::vector<std::string> replies;
    // From sending the first line, which enters a page, to the reply to the
    // second: that reply cannot come before the erase is over.
    const auto tpFirstSent = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration afterPage{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line goes out in a call of its own, so that the clock can be read between two
        // replies.
        replies.push_back(SendLines({lines[i]})[0]);
        if (i == 1)
            afterPage = std::chrono::steady_clock::now() - tpFirstSent;
    }
    std::vector<std::string> expected(lines.size(), ".");
    // 32 records of 16 bytes fill the first 512, so index 32 is the first record of the second
    // page.
    expected[0] = expected[32] = std::string(1, c.chReply);
    expected.back() = "OK\r\n:>";
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(c.bEeprom ? m_pSim->EepromDump() : m_pSim->FlashDump(), data);
    EXPECT_GE(afterPage, std::chrono::milliseconds(c.nDelayMs));
}

INSTANTIATE_TEST_SUITE_P(Pages, SimPageDelayTest, ::testing::ValuesIn(PAGES),
                         [](const ::testing::TestParamInfo<SPageCase>& info) { return info.param.name; });

class SimPacingTest : public CSimFixture {};

TEST_F(SimPacingTest, BaudRateAccountsForEveryByteBothWays)
{
    CSimOptions options;
    // A byte takes ten bit times on the line, counting its start and stop bits.
    options.m_nBaud = 1200;   // 8.33 ms a byte
    StartSim(options);
    m_client.Write("CON");
    ASSERT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), "[BTL-ZR]\r\n:>");
    // The clock starts after the banner, so the wake-up exchange adds nothing to the measured
    // time.
    const auto tpStart = std::chrono::steady_clock::now();
    // 2 bytes in, 19 bytes out.
    EXPECT_EQ(Ask("vV", ":>"), "v\r\n[ZR-2.07-SIM]\r\n:>");
    // Only a lower limit is checked, with 8 ms a byte instead of 8.33, so a slow machine cannot
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - tpStart, 21 * 8ms);
}

}  // namespace
