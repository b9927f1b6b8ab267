// The reply-driven pace: a reply's arrival wakes the driver, which answers it
// and sends the next line in the same call, counting nothing down within the
// millisecond; a tick-paced engine keeps the two steps per line; the board's
// pauses keep their length; and a whole download with the timer running ends
// as it does on the ticks.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "ProgrammerFixture.h"

namespace {

using namespace std::chrono_literals;

const std::string LINES = ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n";

class ReplyDrivenTest : public ProgrammerTest {
protected:
    void SetUp() override
    {
        m_strFile = ::testing::TempDir() + "qv_rd_" + std::to_string(getpid()) + ".hex";
        std::ofstream(m_strFile, std::ios::binary) << LINES;
    }
    void TearDown() override { std::remove(m_strFile.c_str()); }
    // A flash download started and accepted, in the pace given (the timer
    // stopped, stepped by hand); the first line is on the wire.
    void Started(bool bReplyDriven)
    {
        OpenPort();
        UsePace(bReplyDriven);
        CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_COMMAND);
        ASSERT_TRUE(m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile)));
        Step();
        ASSERT_EQ("fF", Wire(2));
        BoardSends("f\r\n");
        Step();
        if (!bReplyDriven)
            Step();
        ASSERT_EQ(":0400000001020304F2\n", Wire(SIZE_MAX, 30));
    }
    std::string m_strFile;
};

TEST_F(ReplyDrivenTest, ArrivalSendsTheNextLineAtOnceAndCountsNothingDown)
{
    Started(true);
    EXPECT_EQ(PROG_STATE_FLASH_LOADER_WAIT4REPLY, m_pProg->GetState()) << "acceptance and first line in one call";
    CProgrammerProbe::SetCountdown(*m_pProg, 5, 0);
    const std::uint64_t nCalls = m_pClock->Calls();
    BoardSends(".");
    m_pClock->Wake();
    EXPECT_EQ(":0400040005060708DE\n", Wire(SIZE_MAX, 30)) << "the reply and the next line in one wake-up";
    EXPECT_EQ(PROG_STATE_FLASH_LOADER_WAIT4REPLY, m_pProg->GetState());
    EXPECT_EQ(5, CProgrammerProbe::GetTimeoutTicks(*m_pProg)) << "a call within the millisecond counts nothing";
    EXPECT_EQ(nCalls + 1, m_pClock->Calls());
    // The line waits for its answer: no call before the countdown's end,
    // which then comes in the 5th millisecond as in the 5th tick.
    EXPECT_EQ(m_pClock->Now() + 5ms, m_pClock->Due());
    m_pClock->Tick(4);
    EXPECT_EQ(nCalls + 1, m_pClock->Calls()) << "nothing was due: no call";
    m_pClock->Tick();
    EXPECT_EQ(nCalls + 2, m_pClock->Calls());
    EXPECT_EQ(0, CProgrammerProbe::GetTimeoutTicks(*m_pProg));
    EXPECT_TRUE(CProgrammerProbe::IsTimeout(*m_pProg));
}

TEST_F(ReplyDrivenTest, TickPacedEngineKeepsTwoStepsPerLine)
{
    Started(false);
    BoardSends(".");
    m_pProg->Step();
    EXPECT_EQ(PROG_STATE_FLASH_LOADER, m_pProg->GetState());
    EXPECT_EQ("", Wire(1, 20));
    m_pProg->Step();
    EXPECT_EQ(":0400040005060708DE\n", Wire(SIZE_MAX, 30));
}

TEST_F(ReplyDrivenTest, BoardsPauseIsNotCutShortByAnArrival)
{
    Started(true);
    BoardSends("z");
    const auto start = std::chrono::steady_clock::now();
    std::thread board([this] {
        std::this_thread::sleep_for(100ms);
        m_board.Write("?");  // text that comes during the pause
    });
    m_pClock->Wake();
    board.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1250ms);
    EXPECT_EQ(":0400040005060708DE\n", Wire(SIZE_MAX, 30));
}

// With the timer running: the replies drive the lines, the download ends
// Ready, every line on the wire once.
TEST_F(ReplyDrivenTest, DownloadWithTheTimerRunningEndsReady)
{
    m_pProg->SetReplyDriven(true);
    OpenPort(false);
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_COMMAND);
    ASSERT_TRUE(m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile)));
    std::string strWire;
    auto await = [&](const std::string& strWant) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (strWire.find(strWant) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            m_gui.PumpFor(1ms);
            strWire += m_board.Read(5ms);
        }
        return strWire.find(strWant) != std::string::npos;
    };
    ASSERT_TRUE(await("fF"));
    m_board.Write("f\r\n");
    ASSERT_TRUE(await(":0400000001020304F2\n"));
    m_board.Write(".");
    ASSERT_TRUE(await(":0400040005060708DE\n"));
    m_board.Write(".");
    ASSERT_TRUE(await(":00000001FF\n"));
    m_board.Write("OK\r\n:>");
    ASSERT_TRUE(m_gui.PumpUntil([&] { return m_pProg->GetStatus() == PROG_STATUS_READY; }, 3s));
    EXPECT_EQ("fF" + LINES, strWire);
}

}  // namespace
