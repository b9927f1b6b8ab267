// The boards the command-line tool's fault table is tried against: a prompt
// that comes late, an early "OK", a chatty application, replies that never
// end, a board that is off, and the record of what the board received.
#include "HexGen.h"
#include "HexWriter.h"
#include "SimFixture.h"

namespace {

class SimBoardsTest : public CSimFixture {
protected:
    void SetUp() override { m_lines = HexRecords(0, PatternBytes(64, 4), 16); }  // four records and the end
    std::vector<std::string> m_lines;
};

// The rest of each reply first, its prompt the gap later: banner, prompt
// request, version, refusal and "OK" alike.
TEST_F(SimBoardsTest, PromptGapHoldsBackOnlyThePrompt)
{
    CSimOptions options;
    options.m_nPromptGapMs = 200;
    options.m_nRefuseDownload = 1;
    StartSim(options);
    const struct {
        const char* szSend;
        const char* szBody;
    } replies[] = {{"CON", "[BTL-ZR]\r\n"}, {"iI", "\r\n"}, {"vV", "v\r\n[ZR-2.07-SIM]\r\n"}, {"fF", "\r\n"}};
    for (const auto& reply : replies) {
        m_client.Write(reply.szSend);
        EXPECT_EQ(m_client.ReadFor(100ms), reply.szBody) << reply.szSend;
        EXPECT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), ":>") << reply.szSend;
    }
    ASSERT_EQ(Ask("fF", "\r\n"), "f\r\n");
    for (std::size_t i = 0; i + 1 < m_lines.size(); ++i) {
        m_client.Write(m_lines[i] + "\n");
        EXPECT_EQ(m_client.ReadUntil(".", REPLY_TIMEOUT), ".");
    }
    m_client.Write(m_lines.back() + "\n");
    EXPECT_EQ(m_client.ReadFor(100ms), "OK\r\n");
    EXPECT_EQ(m_client.ReadUntil(":>", REPLY_TIMEOUT), ":>");
}

TEST_F(SimBoardsTest, OkAfterEndsTheDownloadAtThatLine)
{
    CSimOptions options;
    options.m_nOkAfter = 2;
    StartSim(options);
    Wake();
    ASSERT_EQ(Ask("fF", "\r\n"), "f\r\n");
    EXPECT_EQ(SendLines({m_lines[0], m_lines[1]}), (std::vector<std::string>{".", "OK\r\n:>"}));
    // Back in command mode: the next line is no line to it.
    EXPECT_EQ(Unanswered(m_lines[2] + "\n"), "");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
    const std::vector<std::uint8_t> data = PatternBytes(64, 4);
    EXPECT_EQ(m_pSim->FlashDump(), std::vector<std::uint8_t>(data.begin(), data.begin() + 32));
}

// The application talks from power-up and knows nothing of "CON"; a reset
// frame brings the bootloader, and "gG" the application again.
TEST_F(SimBoardsTest, ChattyApplicationIgnoresConnectUntilAResetFrame)
{
    CSimOptions options;
    options.m_nAppChatterMs = 40;
    StartSim(options);
    m_client.Write("CON");
    const std::string strTalk = m_client.ReadFor(200ms);
    EXPECT_EQ(strTalk.rfind("app: status 1 ok\r\napp: status 2 ok\r\n", 0), 0u) << strTalk;
    EXPECT_EQ(strTalk.find("BTL"), std::string::npos) << strTalk;
    m_client.Write(ResetFrameUnit0());
    const std::string strBoot = m_client.ReadUntil("[BTL-ZR]\r\n:>", REPLY_TIMEOUT);
    EXPECT_EQ(strBoot.size() >= 12 ? strBoot.substr(strBoot.size() - 12) : strBoot, "[BTL-ZR]\r\n:>");
    EXPECT_EQ(m_client.ReadFor(150ms), "") << "the bootloader talks unasked";
    m_client.Write("gG");
    EXPECT_NE(m_client.ReadFor(300ms).find("[SA]\r\napp: status"), std::string::npos);
}

struct SEndlessCase {
    const char* szName;
    EEndlessReply eEndless;
    const char* szAsk;      // after the wake-up and, for a line, the download start
    const char* szFirst;    // how the endless reply begins
    const char* szFill;     // what it goes on with
};

class SimEndlessTest : public SimBoardsTest, public ::testing::WithParamInterface<SEndlessCase> {};

// The reply goes on and on; the board hears nothing but a reset frame.
TEST_P(SimEndlessTest, GoesOnUntilAResetFrame)
{
    const SEndlessCase& c = GetParam();
    CSimOptions options;
    options.m_eEndless = c.eEndless;
    options.m_nEndlessLine = 1;
    StartSim(options);
    Wake();
    if (c.eEndless == EEndlessReply::LINE) {
        ASSERT_EQ(Ask("fF", "\r\n"), "f\r\n");
    }
    m_client.Write(c.szAsk == std::string("LINE") ? m_lines[0] + "\n" : std::string(c.szAsk));
    std::string strReply = m_client.ReadFor(300ms);
    ASSERT_EQ(strReply.rfind(c.szFirst, 0), 0u) << strReply;
    EXPECT_GT(strReply.size(), std::string(c.szFirst).size() + 10) << strReply;
    EXPECT_NE(strReply.find(c.szFill, std::string(c.szFirst).size()), std::string::npos) << strReply;
    m_client.Write("iIvVCON");
    EXPECT_EQ(m_client.ReadFor(100ms).find("BTL"), std::string::npos);
    m_client.Write(ResetFrameUnit0());
    strReply = m_client.ReadUntil("[BTL-ZR]\r\n:>", REPLY_TIMEOUT);
    EXPECT_NE(strReply.find("[BTL-ZR]\r\n:>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Replies, SimEndlessTest,
                         ::testing::Values(SEndlessCase{"Version", EEndlessReply::VERSION, "vV", "v\r\n[ZR-2.07-SIM", "ZR-2.07-SIMZR-2.07-SIM"},
                                           SEndlessCase{"Prompt", EEndlessReply::PROMPT, "iI", "\r\n", "\r\n\r\n\r\n"},
                                           SEndlessCase{"Line", EEndlessReply::LINE, "LINE", "?", "???"}),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST_F(SimBoardsTest, DeafBoardAnswersNothingAndEverythingItGetsIsRecorded)
{
    CSimOptions options;
    options.m_bDeaf = true;
    StartSim(options);
    const std::string strSent = "CON" + ResetFrameUnit0() + "iIvV";
    EXPECT_EQ(Unanswered(strSent), "");
    EXPECT_EQ(m_pSim->Received(), strSent);
}

}  // namespace
