// No dead ends: every wait for the board ends within its limit, whatever the
// board does, and what one operation leaves behind cannot block the next.
// Stepped by hand against a board played from the pty master, with the limits
// shortened.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "ProgrammerFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int SILENCE = 300;
constexpr int PROGRESS = 900;

std::string TempFile(const std::string& name, const std::string& content)
{
    const std::string path = ::testing::TempDir() + "qv_wl_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

class WaitLimitsTest : public PacedProgrammerTest {
protected:
    void SetUp() override
    {
        OpenPortPaced();
        m_pProg->SetWaitLimits(SILENCE, PROGRESS);
        m_strFile = TempFile("f.hex", ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n");
    }
    void Connected()
    {
        CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_COMMAND);
        CProgrammerProbe::SetFlags(*m_pProg, 0, 0, 0);
        Notifications().clear();
        ClearLog();
    }
    // Steps until the machine is in Error or n steps have run; the steps taken.
    int StepsUntilError(int n)
    {
        for (int i = 1; i <= n; ++i) {
            Step();
            Wire(SIZE_MAX, 0);
            if (m_pProg->GetState() == PROG_STATE_ERROR)
                return i;
        }
        return n + 1;
    }
    std::string m_strFile;
};

// Each way into a wait, and the board then silent: Error 108 within the limit,
// the log saying what was awaited, the error notified once.
TEST_P(WaitLimitsTest, SilenceInEveryWaitEndsInNoResponse)
{
    struct SRow {
        const char* name;
        std::function<void()> reach;
        const char* awaited;
    };
    const SRow table[] = {
        {"banner after connect", [this] { m_pProg->Command(PROG_CMD_CONNECT, u""); },
         "the bootloader's banner"},
        {"prompt after the banner",
         [this] {
             m_pProg->Command(PROG_CMD_CONNECT, u"");
             BoardSends("[BTL-ZR]\r\n");
         },
         "the bootloader's prompt"},
        {"version reply", [this] { m_pProg->Command(PROG_CMD_GET_VERSION, u""); },
         "the version reply to \"vV\""},
        {"prompt after the version text",
         [this] {
             m_pProg->Command(PROG_CMD_GET_VERSION, u"");
             Step();
             BoardSends("v\r\n[1.0]\r\n");
         },
         "the prompt after the version text"},
        {"answer to fF", [this] { m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile)); },
         "the answer to \"fF\""},
        {"answer to eE",
         [this] { m_pProg->Command(PROG_CMD_DOWNLOAD_EEPROM, FromUtf8(m_strFile)); },
         "the answer to \"eE\""},
        {"answer to a line",
         [this] {
             m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
             Step();
             BoardSends("f");
             Steps(2);
         },
         "the answer to line 1 of 3"},
        {"OK after the last line",
         [this] {
             m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
             Step();
             BoardSends("f");
             Steps(2);
             for (int i = 0; i < 3; ++i) {
                 BoardSends(".");
                 Steps(2);
             }
         },
         "\"OK\" after the last line (line 3 of 3)"},
        {"application after gG", [this] { m_pProg->Command(PROG_CMD_START_APPL, u""); },
         "the application to announce itself after \"gG\""},
    };
    for (const SRow& row : table) {
        Connected();
        row.reach();
        Notifications().clear();
        const int nSteps = StepsUntilError(SILENCE + 50);
        EXPECT_LE(nSteps, SILENCE + 2) << row.name;
        EXPECT_EQ(PROG_STATUS_ERR_NO_RESPONSE, m_pProg->GetStatus()) << row.name;
        const SProgFailure failure = m_pProg->GetLastFailure();
        EXPECT_EQ(PROG_CAUSE_NO_RESPONSE, failure.eCause) << row.name;
        EXPECT_EQ(row.awaited, failure.strAwaited) << row.name;
        EXPECT_NE(std::string::npos, LogText().find("Error: no answer from the board for 0.3 s while waiting for " +
                                                    std::string(row.awaited) + ".\r\n"))
            << row.name << ": " << LogText();
        EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg)) << row.name;
        Steps(5);
        EXPECT_EQ(1, std::count(Notifications().begin(), Notifications().end(), PROG_NOTIFY_ERROR)) << row.name;
        EXPECT_EQ(PROG_NOTIFY_ERROR, Notifications().back()) << row.name;
    }
}

TEST_P(WaitLimitsTest, AnyByteRestartsTheSilenceButTalkWithoutAnswerEndsInRcvdUnknown)
{
    Connected();
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    BoardSends("f");
    Steps(2);  // the first line is out
    // A chatty board: a status line every 100 steps, never an answer to the line.
    int nSteps = 0;
    while (m_pProg->GetState() != PROG_STATE_ERROR && nSteps < 3 * PROGRESS) {
        if (nSteps % 100 == 0)
            BoardSends("status\r\n");
        Step();
        ++nSteps;
    }
    EXPECT_GT(nSteps, SILENCE) << "the talk kept the silence limit away";
    EXPECT_LE(nSteps, PROGRESS + 2);
    EXPECT_EQ(PROG_STATUS_ERR_RCVD_UNKNOWN, m_pProg->GetStatus());
    const SProgFailure failure = m_pProg->GetLastFailure();
    EXPECT_EQ(PROG_CAUSE_NO_PROGRESS, failure.eCause);
    EXPECT_EQ("status\\r\\nstatus\\r\\nstatus\\r\\nstatus\\r\\n", failure.strDetail) << "the first bytes, escaped";
}

TEST_P(WaitLimitsTest, TheBoardsOwnPausesDoNotCount)
{
    Connected();
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    BoardSends("f");
    Steps(2);
    // Each "z" holds the machine for 1.3 s, over four times the silence limit.
    for (int i = 0; i < 2; ++i) {
        BoardSends("z");
        Steps(2);
        EXPECT_NE(PROG_STATE_ERROR, m_pProg->GetState());
    }
    BoardSends(".");
    Steps(2);
    BoardSends("OK\r\n:>");
    Steps(2);
    EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus());
}

// A start that brings the bootloader back leaves no countdown behind: two
// seconds later the next banner is still answered and a command still taken.
TEST_P(WaitLimitsTest, FailedApplicationStartLeavesNoCountdownBehind)
{
    m_pProg->SetWaitLimits(100000, 100000);
    Connected();
    m_pProg->Command(PROG_CMD_START_APPL, u"");
    Step();
    EXPECT_EQ("gG", Wire(2));
    BoardSends("[BTL-ZR]\r\n");
    Step();
    EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(0, CProgrammerProbe::GetTimeoutTicks(*m_pProg));
    // Longer than the countdown of "gG": nothing goes out again.
    Steps(2500);
    EXPECT_FALSE(CProgrammerProbe::IsTimeout(*m_pProg));
    EXPECT_EQ("", Wire(1, 30));
    // A connect finds the bootloader that came back and asks for its prompt.
    EXPECT_TRUE(m_pProg->Command(PROG_CMD_CONNECT, u""));
    Step();
    EXPECT_EQ("iI", Wire(2));
    BoardSends(":>");
    Step();
    EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState()) << "the prompt is seen, not ignored";
    EXPECT_TRUE(m_pProg->Command(PROG_CMD_GET_VERSION, u""));
}

// After a download that the board's restart ended, the old banner flag must
// not make the next start take the application's "g" for the bootloader; and
// the board is echoed in the log again.
TEST_P(WaitLimitsTest, NoFlagOfAFailedOperationReachesTheNext)
{
    Connected();
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    BoardSends("f");
    Steps(2);
    BoardSends("[BTL-ZR]\r\n:>");
    Step();
    ASSERT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(PROG_CAUSE_BOARD_RESTARTED, m_pProg->GetLastFailure().eCause);
    EXPECT_FALSE(CProgrammerProbe::IsQuietRx(*m_pProg));
    ClearLog();
    BoardSends("hello");
    EXPECT_EQ("hello", LogText()) << "the board is echoed again";

    Wire(SIZE_MAX, 20);
    EXPECT_TRUE(m_pProg->Command(PROG_CMD_START_APPL, u""));
    Step();
    EXPECT_EQ("gG", Wire(2));
    BoardSends("g\r\n");
    Steps(3);
    EXPECT_EQ(PROG_STATE_START_APPL_WAIT4REPLY, m_pProg->GetState());
    EXPECT_EQ("", Wire(2, 20)) << "no prompt request to a running application";
    BoardSends("[SA]\r\n");
    Step();
    EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_FOUND, m_pProg->GetState());
    EXPECT_TRUE(CProgrammerProbe::IsListening(*m_pProg)) << "the application has the line";
    EXPECT_EQ(PROG_STATUS_BUSY, m_pProg->GetStatus());
    // Listening for a restarted bootloader takes commands and has no limit.
    Steps(SILENCE * 2);
    EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_FOUND, m_pProg->GetState());
    EXPECT_TRUE(m_pProg->Command(PROG_CMD_GET_VERSION, u""));
    EXPECT_FALSE(CProgrammerProbe::IsListening(*m_pProg));
}

// Listening is no operation: after the port has opened, or after the
// application has started, a board may stay silent (switched off) for any
// time, and when it comes its banner is answered. The connect command keeps
// its limit (SilenceInEveryWaitEndsInNoResponse).
TEST_P(WaitLimitsTest, ListeningHasNoLimitAndFindsALateBoard)
{
    struct SRow {
        const char* name;
        std::function<void()> reach;
    };
    const SRow table[] = {
        {"after the port opened", [this] { EXPECT_TRUE(m_pProg->Listen()); }},
        {"after the application started",
         [this] {
             m_pProg->Command(PROG_CMD_START_APPL, u"");
             Step();
             BoardSends("g\r\n[SA]\r\n");
             Step();
         }},
    };
    for (const SRow& row : table) {
        Connected();
        row.reach();
        ASSERT_TRUE(CProgrammerProbe::IsListening(*m_pProg)) << row.name;
        Notifications().clear();
        ClearLog();
        Steps(3 * PROGRESS);
        EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_FOUND, m_pProg->GetState()) << row.name;
        EXPECT_EQ(PROG_STATUS_BUSY, m_pProg->GetStatus()) << row.name;
        EXPECT_TRUE(Notifications().empty()) << row.name;
        EXPECT_EQ("", LogText()) << row.name;
        // The board powers up.
        BoardSends("[BTL-ZR]\r\n:>");
        Step();
        EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState()) << row.name;
        EXPECT_EQ((std::vector<int>{PROG_NOTIFY_BOOTLOADER, PROG_NOTIFY_PROMPT}), Notifications()) << row.name;
    }
}

// A pulled cable ends a wait that has no time limit as well, at once, and the
// port opened again on the device that came back takes commands.
TEST_P(WaitLimitsTest, VanishedDeviceEndsAWaitWithoutLimitAndTheReopenedPortWorks)
{
    struct SRow {
        const char* name;
        std::function<void()> reach;
        const char* awaited;
    };
    const SRow table[] = {
        {"listening", [this] { m_pProg->Listen(); }, "the bootloader's banner"},
        {"waiting for a command", [] {}, "a command"},
    };
    std::unique_ptr<CPtyPair> pBoard;
    for (const SRow& row : table) {
        CPtyPair& board = pBoard ? *pBoard : m_board;
        Connected();
        row.reach();
        Step();
        board.CloseMaster();
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (m_pProg->GetState() != PROG_STATE_ERROR && std::chrono::steady_clock::now() < deadline) {
            m_gui.PumpFor(1ms);
            Step();
        }
        EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState()) << row.name;
        EXPECT_EQ(PROG_STATUS_ERR_COMPORT, m_pProg->GetStatus()) << row.name;
        EXPECT_EQ(PROG_CAUSE_DEVICE_GONE, m_pProg->GetLastFailure().eCause) << row.name;
        EXPECT_NE(std::string::npos,
                  LogText().find("Error: the serial device has gone away while waiting for " + std::string(row.awaited)))
            << row.name << ": " << LogText();
        EXPECT_FALSE(m_pProg->Command(PROG_CMD_GET_VERSION, u"")) << row.name;

        // The device comes back: closed and opened again, the port takes commands.
        pBoard = std::make_unique<CPtyPair>();
        m_pProg->ClosePort();
        ASSERT_EQ(1, m_host.OpenPort(FromUtf8(pBoard->SlavePath()))) << row.name;
        EXPECT_TRUE(m_pProg->Listen()) << row.name;
        EXPECT_TRUE(m_pProg->Command(PROG_CMD_GET_VERSION, u"")) << row.name;
        Step();
        EXPECT_EQ("vV", pBoard->Read(300ms, 2)) << row.name;
    }
}

// A connect request or a reset frame would land in the middle of a HEX line:
// while a download runs they are refused, with a line of their own in the
// log, and the download goes on to its end.
TEST_P(WaitLimitsTest, ConnectRequestAndResetFrameAreRefusedDuringADownload)
{
    Connected();
    m_pProg->ConnectToBootloader();
    EXPECT_EQ("CON", Wire(3));
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    EXPECT_EQ("fF", Wire(2));
    BoardSends("f");
    Steps(2);
    EXPECT_EQ(":0400000001020304F2\n", Wire(20));
    // What the board printed last had no line end.
    m_log.SetText(u"no line end");
    m_pProg->ConnectToBootloader();
    m_pProg->ResetBackplane(0);
    EXPECT_EQ("", Wire(SIZE_MAX, 50)) << "nothing went out beside the transfer";
    EXPECT_EQ("no line end\r\nConnect request not sent: a download is running.\r\n"
              "Reset frame not sent: a download is running.\r\n",
              LogText());
    for (const char* pszReply : {".", ".", "OK\r\n:>"}) {
        BoardSends(pszReply);
        Steps(2);
    }
    EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus());
    EXPECT_FALSE(m_pProg->IsTransferRunning());
    m_pProg->ConnectToBootloader();
    EXPECT_EQ(":0400040005060708DE\n:00000001FF\nCON", Wire(SIZE_MAX, 50));
}

// An error is notified in the step that finds it, so a command given right
// after cannot swallow it.
TEST_P(WaitLimitsTest, ErrorIsNotifiedEvenWhenACommandFollowsAtOnce)
{
    Connected();
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    BoardSends(">");
    Step();
    EXPECT_EQ(PROG_CAUSE_REFUSED, m_pProg->GetLastFailure().eCause);
    EXPECT_TRUE(m_pProg->Command(PROG_CMD_GET_VERSION, u""));
    EXPECT_EQ(std::vector<int>{PROG_NOTIFY_ERROR}, Notifications());
    EXPECT_NE(std::string::npos, LogText().find("Error: the bootloader refused the download"));
    Step();
    EXPECT_EQ("vV", Wire(SIZE_MAX, 30).substr(2));
    EXPECT_EQ(PROG_CAUSE_NONE, m_pProg->GetLastFailure().eCause) << "a command taken clears the cause";
}

TEST_P(WaitLimitsTest, VanishedDeviceEndsTheTransferAndRefusesCommands)
{
    Connected();
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strFile));
    Step();
    BoardSends("f");
    Steps(2);
    m_board.CloseMaster();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (m_pProg->GetState() != PROG_STATE_ERROR && std::chrono::steady_clock::now() < deadline) {
        m_gui.PumpFor(1ms);
        Step();
    }
    EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(PROG_STATUS_ERR_COMPORT, m_pProg->GetStatus());
    EXPECT_EQ(PROG_CAUSE_DEVICE_GONE, m_pProg->GetLastFailure().eCause);
    EXPECT_FALSE(m_pProg->Command(PROG_CMD_GET_VERSION, u""));
    EXPECT_EQ(PROG_CAUSE_DEVICE_GONE, m_pProg->GetLastFailure().eCause);
}

// A prompt that the last command's answer sent late must not end a version
// query before its text.
TEST_P(WaitLimitsTest, LatePromptDoesNotEndTheVersionQuery)
{
    Connected();
    m_pProg->Command(PROG_CMD_GET_VERSION, u"");
    Step();
    BoardSends(":>");
    Step();
    EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY, m_pProg->GetState());
    BoardSends("v\r\n[2.5]\r\n:>");
    Step();
    EXPECT_EQ(AfterOneStep(PROG_STATE_READY, PROG_STATE_WAIT_FOR_COMMAND), m_pProg->GetState());
    EXPECT_EQ(u"2.5", m_pProg->GetVersionText());
}

INSTANTIATE_TEST_SUITE_P(Paces, WaitLimitsTest, ::testing::Bool(), PaceName);

}  // namespace
