// Waking the board: reset frames, "CON", and what it answers before and after.
#include "SimFixture.h"

namespace {

struct SWakeCase {
    const char* name;
    int nUnit;                         // the board's unit
    std::vector<std::string> pieces;   // sent with a short gap between them
    bool bWakes;
    const char* diagnostic;            // expected in a diagnostic line, or nullptr
};

std::string CorruptCrc(std::string strFrame)
{
    strFrame[29] = static_cast<char>(strFrame[29] ^ 0x01);
    return strFrame;
}

const std::string FRAME0 = ResetFrameUnit0();

const SWakeCase WAKE_CASES[] = {
    {"FrameForUnit0", 0, {ResetFrameUnit0()}, true, nullptr},
    {"FrameForUnit4", 4, {ResetFrameUnit4()}, true, nullptr},
    {"FrameWithWrongCrcIsIgnored", 0, {CorruptCrc(ResetFrameUnit0())}, false, "CRC 67F2, expected 67F3"},
    {"FrameForAnotherUnitIsIgnored", 0, {ResetFrame(1, 0xCEAE)}, false, "unit 1"},
    {"FrameForUnit0IgnoredByUnit4", 4, {ResetFrameUnit0()}, false, "unit 0"},
    {"FrameInPiecesAfterNoise", 0,
     {"\x16\xC0garbage\r\n\x16", FRAME0.substr(0, 7), FRAME0.substr(7, 20), FRAME0.substr(27)}, true, nullptr},
    {"ConnectRequest", 0, {"CON"}, true, nullptr},
    {"ConnectRequestInPiecesAfterNoise", 0, {"xCOCO", "N"}, true, nullptr},
    {"ConnectRequestIsCaseSensitive", 0, {"con"}, false, nullptr},
    {"CommandsBeforeWakeUpAreIgnored", 0, {"iIvVfF"}, false, nullptr},
};

void PrintTo(const SWakeCase& c, std::ostream* os) { *os << c.name; }

class SimWakeTest : public CSimFixture, public ::testing::WithParamInterface<SWakeCase> {};

TEST_P(SimWakeTest, AnswersWithBannerOnlyWhenWoken)
{
    const SWakeCase& c = GetParam();
    CSimOptions options;
    options.m_nUnit = c.nUnit;
    StartSim(options);
    for (const std::string& strPiece : c.pieces) {
        m_client.Write(strPiece);
        std::this_thread::sleep_for(10ms);
    }
    if (c.bWakes) {
        EXPECT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), "[BTL-ZR]\r\n:>");
    } else {
        EXPECT_EQ(m_client.ReadFor(SILENCE), "");
        // Still asleep: the commands after it get no answer either.
        EXPECT_EQ(Unanswered("iI"), "");
    }
    if (c.diagnostic != nullptr) {
        const std::vector<std::string> diagnostics = Diagnostics();
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_NE(diagnostics[0].find(c.diagnostic), std::string::npos) << diagnostics[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Wake, SimWakeTest, ::testing::ValuesIn(WAKE_CASES),
                         [](const ::testing::TestParamInfo<SWakeCase>& info) { return info.param.name; });

class SimBannerTest : public CSimFixture {};

TEST_F(SimBannerTest, WithoutPromptWithBannerThePromptComesOnlyAfterII)
{
    CSimOptions options;
    options.m_bPromptWithBanner = false;
    StartSim(options);
    m_client.Write(ResetFrameUnit0());
    EXPECT_EQ(m_client.ReadUntil("\r\n", REPLY_TIMEOUT), "[BTL-ZR]\r\n");
    EXPECT_EQ(m_client.ReadFor(SILENCE), "");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
}

TEST_F(SimBannerTest, ResetFrameRestartsTheBoardInEveryMode)
{
    StartSim(CSimOptions{});
    Wake();
    // In the middle of a download, with half a line received.
    EXPECT_EQ(Ask("fF", "\r\n"), "f\r\n");
    m_client.Write(":1000000001");
    EXPECT_EQ(Ask(ResetFrameUnit0(), ":>"), "[BTL-ZR]\r\n:>");
    // Back in command mode: the rest of that line is not taken as HEX.
    EXPECT_EQ(Unanswered("0203\n"), "");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
    // A second "CON" while in command mode announces the bootloader again.
    EXPECT_EQ(Ask("CON", ":>"), "[BTL-ZR]\r\n:>");
}

TEST_F(SimBannerTest, ClientMayCloseAndReopenTheLine)
{
    StartSim(CSimOptions{});
    Wake();
    m_client.Close();
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(m_client.Open(m_pSim->SlavePath()));
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
}

TEST_F(SimBannerTest, LineIsRawWithoutEcho)
{
    StartSim(CSimOptions{});
    // Bytes a cooked terminal would translate or swallow: CR, ^C, ^D, DEL, 0xFF.
    EXPECT_EQ(Unanswered(std::string("\r\x03\x04\x7f\xff", 5)), "");
    Wake();
}

}  // namespace
