// The state machine stepped by hand against a board played from the pty master,
// in both paces: in the reply-driven one a step is a millisecond of the
// driver's clock, by whose end a state that acts at once has acted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "ProgrammerFixture.h"
#include "Sha256.h"

namespace {

using namespace std::chrono_literals;

// Writes `content` under a per-process name and returns the path. The length comes from the
// std::string and the mode is binary, so zero bytes and CR LF reach the disk as given. A second
// call with the same name replaces the earlier content, which lets table rows share one name.
std::string TempFile(const std::string& name, const std::string& content)
{
    // Unique per process: test programs run side by side.
    const std::string path = ::testing::TempDir() + "qv_sm_" + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a caller hands its path to the engine.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Fixture whose tests run once in each pace. Where the paces stand apart after one step,
// AfterOneStep(tick-paced state, reply-driven state) picks the expected one; the later checks are
// then common to both.
class StateMachineTest : public PacedProgrammerTest {
protected:
    void SetUp() override { OpenPortPaced(); }
    // Puts the engine straight into the state that takes commands, without playing banner and
    // prompt. Table-driven tests call it at the top of each row, because the row before may have
    // left the engine in Error or in the middle of a wait.
    void Connected()
    {
        CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_COMMAND);
        CProgrammerProbe::SetFlags(*m_pProg, 0, 0, 0);
    }
    // Starts a download of `content` and answers the start; returns the first line on the wire.
    std::string StartDownload(bool bEeprom, const std::string& content)
    {
        // The state is forced first so that the command below is taken whatever the previous
        // transfer ended in.
        Connected();
        const std::string path = TempFile(bEeprom ? "e.hex" : "f.hex", content);
        m_pProg->Command(bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, FromUtf8(path));
        Step();
        // Takes the two command characters off the wire, so that the read at the end returns the
        // file's first line alone. An EXPECT, not an ASSERT: the helper returns a value, and a
        // mismatch is recorded while it goes on.
        EXPECT_EQ(bEeprom ? "eE" : "fF", Wire(2));
        BoardSends(bEeprom ? "e\r\n" : "f\r\n");
        // Tick-paced, the acceptance and the first line take one step each. Reply-driven, the
        // first of the two steps has already sent the line, and the second finds nothing to do;
        // two steps therefore suit both paces.
        Step();  // accepted
        Step();  // counts, opens and sends the first line
        // No byte count bounds this read, so anything sent beyond the first line would show up in
        // the result and fail a caller that compares it.
        return Wire(SIZE_MAX, 30);
    }
    int WaitState(bool bEeprom) const
    {
        return bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
    }
};

TEST_P(StateMachineTest, ConnectWithBannerAndPromptInOneBurst)
{
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    Step();
    EXPECT_EQ(u"- Wait for bootloader", m_pProg->GetActionText());
    BoardSends("[BTL-ZR]\r\n:>");
    Step();
    // The order matters as well as the content: the banner is announced before the prompt,
    // although both came in the same bytes.
    EXPECT_EQ((std::vector<int>{PROG_NOTIFY_BOOTLOADER, PROG_NOTIFY_PROMPT}), Notifications());
    EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState());
    // The flag is down again by the time the prompt state has been passed; the notification above
    // is what shows that the banner was seen.
    EXPECT_FALSE(m_pProg->IsBootloaderFound());
    EXPECT_TRUE(CProgrammerProbe::IsPromptSeen(*m_pProg));
    EXPECT_TRUE(CProgrammerProbe::DataReceived(*m_pProg));
    EXPECT_EQ("", Wire(2, 50));  // no "iI"
}

TEST_P(StateMachineTest, BannerWithoutPromptAsksForItOncePerText)
{
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    BoardSends("[BTL-ZR]\r\n");
    // The pause is spent inside Step itself, so the wall clock around one call measures it. The
    // check is a lower bound only, which a slow machine cannot break.
    const auto start = std::chrono::steady_clock::now();
    Step();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);  // the pause after "iI"
    EXPECT_EQ("iI", Wire(2));
    EXPECT_EQ(PROG_STATE_WAIT_FOR_PROMPT, m_pProg->GetState());
    EXPECT_EQ(std::vector<int>{PROG_NOTIFY_BOOTLOADER}, Notifications());

    Steps(5);  // nothing new has arrived: nothing goes out
    EXPECT_EQ("", Wire(2, 30));

    // A bare line end is enough: in the prompt state it is the arrival of text, not of a banner,
    // that triggers another request.
    BoardSends("\r\n");
    Step();
    if (ReplyDriven()) {
        // The text stays pending in this state: the steps follow back to back
        // after each pause, as the ticks do, one request a pause.
        const std::string strWire = Wire(SIZE_MAX, 30);
        // How many requests fit in is not fixed in this pace. Four characters are two requests of
        // "iI", the least that shows the repetition; the next check makes sure that nothing else
        // was mixed in.
        EXPECT_GE(strWire.size(), 4u);
        EXPECT_EQ(std::string::npos, strWire.find_first_not_of("iI")) << strWire;
    } else {
        EXPECT_EQ("iI", Wire(2));
        Step();  // the text stays pending in this state: once per pause
        EXPECT_EQ("iI", Wire(2));
    }

    // The prompt ends the repetition. The list compared below covers the whole test, so it also
    // shows that the extra requests caused no second bootloader notification.
    BoardSends(":>");
    Step();
    EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState());
    EXPECT_EQ((std::vector<int>{PROG_NOTIFY_BOOTLOADER, PROG_NOTIFY_PROMPT}), Notifications());
}

TEST_P(StateMachineTest, TextDuringThePauseAfterIiIsNotLost)
{
    // A second banner (the reset brings one, the connect request another) that
    // arrives during the pause must still make the prompt state ask again.
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    BoardSends("[BTL-ZR]\r\n");
    // The step blocks for the length of its pause, so it runs on a thread of its own while this
    // one plays the board and pumps the events that bring the bytes in.
    std::thread stepper([this] { Step(); });
    // Seeing the request on the wire proves that the step has got as far as its pause. Written
    // earlier, the second banner could be read together with the first, and the test would miss
    // the case it is about.
    EXPECT_EQ("iI", Wire(2));
    m_board.Write("[BTL-ZR]\r\n");
    m_gui.PumpFor(150ms);
    // The join comes before the engine is looked at: from here on a single thread steps and reads
    // it.
    stepper.join();
    EXPECT_EQ(PROG_STATE_WAIT_FOR_PROMPT, m_pProg->GetState());
    Step();
    // Reply-driven, several requests may have gone out by now, so only the first two characters
    // are compared. With nothing on the wire, substr gives an empty string and the check fails
    // plainly instead of throwing.
    EXPECT_EQ("iI", Wire(SIZE_MAX, 30).substr(0, 2));
}

TEST_P(StateMachineTest, TextWithoutBannerAccumulatesUntouched)
{
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    BoardSends("hello");
    Step();
    EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_FOUND, m_pProg->GetState());
    // The step has looked at the text and lowered the arrival flag, yet the text itself stays in
    // the buffer, where bytes of a later burst join it.
    EXPECT_FALSE(CProgrammerProbe::DataReceived(*m_pProg));
    EXPECT_EQ("hello", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    EXPECT_EQ("", Wire(2, 30));
}

TEST_P(StateMachineTest, BannerWhileWaitingForACommand)
{
    // No command is running here: the banner comes unasked, as from a board that was reset. The
    // engine announces it and asks for the prompt in the same step.
    Connected();
    BoardSends("[BTL-ZR]\r\n");
    Step();
    EXPECT_EQ("iI", Wire(2));
    EXPECT_EQ(std::vector<int>{PROG_NOTIFY_BOOTLOADER}, Notifications());
    EXPECT_EQ(PROG_STATE_WAIT_FOR_PROMPT, m_pProg->GetState());
    // Reply-driven, the prompt state has had its first step by then.
    EXPECT_EQ(ReplyDriven() ? u"- Wait for prompt" : u"- Wait for command", m_pProg->GetActionText());
}

TEST_P(StateMachineTest, VersionReplies)
{
    // The log column follows the scan. A "v" writes "v", a line end and "Get Version: " at once,
    // while bracketed text is held back until "]". For "[1v2]" the "1" is therefore collected, the
    // "v" writes its heading a second time, and "]" writes "12". What follows the bracket is
    // logged as it stands.
    const struct {
        const char* name;
        std::vector<std::string> bursts;
        const char* log;
        int endState;
    } table[] = {
        {"whole", {"v\r\n[1.2.3]\r\n:>"}, "v\r\nGet Version: 1.2.3\r\n:>", PROG_STATE_READY},
        {"split inside the text", {"v\r\n[1.", "2.3]\r\n:>"}, "v\r\nGet Version: 1.2.3\r\n:>", PROG_STATE_READY},
        {"a v inside the brackets", {"v\r\n[1v2]\r\n:>"}, "v\r\nGet Version: v\r\nGet Version: 12\r\n:>",
         PROG_STATE_READY},
        // The ":" that ends a burst waits for its ">"; the bracket has ended the
        // quiet time, so the late ">" is echoed like any text.
        {"prompt split after the bracket", {"v\r\n[7]\r\n:", ">"}, "v\r\nGet Version: 7\r\n:>>",
         PROG_STATE_READY},
        {"a lone colon is an ordinary character", {"v\r\n[7:", "8]\r\n:>"}, "v\r\nGet Version: 7:8\r\n:>",
         PROG_STATE_READY},
    };
    for (const auto& row : table) {
        Connected();
        ClearLog();
        m_pProg->Command(PROG_CMD_GET_VERSION, u"");
        Step();
        EXPECT_EQ("vV", Wire(2)) << row.name;
        // While the reply is awaited, raw bytes are not echoed; the log gets what the scan writes.
        // That is why the line end between "v" and "[" is absent from the expected logs.
        EXPECT_TRUE(CProgrammerProbe::IsQuietRx(*m_pProg));
        for (const auto& burst : row.bursts) {
            BoardSends(burst);
            // A step after each burst makes the scan meet the pieces separately. Sent back to
            // back, "7:" and "8]" could arrive as one text and the split would go untested.
            Step();
        }
        const bool bReady = row.endState == PROG_STATE_READY;
        // Ready lasts one step. Tick-paced, the engine is seen in it here; reply-driven, it has
        // already moved on to waiting for a command.
        EXPECT_EQ(bReady ? AfterOneStep(PROG_STATE_READY, PROG_STATE_WAIT_FOR_COMMAND) : row.endState,
                  m_pProg->GetState())
            << row.name;
        // "Download ready." is the host's answer to the Ready notification, and it comes after a
        // version request too. Tick-paced, that notification is given only in the next step, so
        // the line is not in the log yet.
        EXPECT_EQ(row.log + std::string(bReady && ReplyDriven() ? "Download ready." : ""), LogText()) << row.name;
        if (bReady) {
            Step();
            EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState());
            EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus());
            EXPECT_EQ(0, m_pProg->GetProgressPercent());
            EXPECT_EQ(ReplyDriven() ? u"- Wait for command" : u"- Ready", m_pProg->GetActionText());
        } else {
            EXPECT_EQ(0, CProgrammerProbe::GetTimeoutTicks(*m_pProg)) << "the bracket stopped the countdown";
        }
    }
    // Left by the last row: the colon that ended its first burst was held back and then rejoined
    // with the "8", so it belongs to the version text.
    EXPECT_EQ(u"7:8", m_pProg->GetVersionText());
}

TEST_P(StateMachineTest, UnansweredCommandRepeatsInThe2000thStep)
{
    const struct { int command; const char* text; } table[] = {
        {PROG_CMD_GET_VERSION, "vV"}, {PROG_CMD_DOWNLOAD_FLASH, "fF"},
        {PROG_CMD_DOWNLOAD_EEPROM, "eE"}, {PROG_CMD_START_APPL, "gG"},
    };
    // The file must be one that can be sent, since a download checks it before its loader command
    // goes out. The version and start commands are simply handed the same name.
    const WString strFile = FromUtf8(TempFile("repeat.hex", ":00000001FF\n"));
    for (const auto& row : table) {
        Connected();
        m_pProg->Command(row.command, strFile);
        Step();
        EXPECT_EQ(row.text, Wire(2));
        // Text that answers none of the four commands, put into the buffer directly. It must
        // neither end the wait nor survive into the next attempt, where it would stand in front of
        // the real reply.
        CProgrammerProbe::SetRxBuffer(*m_pProg, u"junk");
        // The step above sent the command; 1999 more must stay silent and the one after them
        // repeats it. One step fewer or more in the engine's count fails one of the two wire
        // checks.
        Steps(1999);
        EXPECT_EQ("", Wire(2, 10)) << row.text;
        Step();
        EXPECT_EQ(row.text, Wire(2)) << row.text;
        EXPECT_EQ("", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg))) << "discarded at the repetition";
        // Still busy: the repetition is part of the same wait, not a failure.
        EXPECT_EQ(PROG_STATUS_BUSY, m_pProg->GetStatus());
    }
}

TEST_P(StateMachineTest, LoaderStartAnswers)
{
    // The end state is the tick-paced one. The answer is matched by its exact letter: an "f" does
    // not start the EEPROM loader, and a capital "E" starts nothing. A ">" shows that the
    // bootloader is back at its prompt, which is an error even when the right letter precedes it,
    // as in "e>".
    const struct {
        bool bEeprom;
        const char* answer;
        int endState;
    } table[] = {
        {true, "e\r\n", PROG_STATE_EEPROM_LOADER_INIT},
        {true, ":>", PROG_STATE_ERROR},
        {true, "f", PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY},
        {true, "e>", PROG_STATE_ERROR},
        {false, "f\r\n", PROG_STATE_FLASH_LOADER_INIT},
        {false, "E", PROG_STATE_START_FLASH_LOADER_WAIT4REPLY},
        {false, ">", PROG_STATE_ERROR},
    };
    const WString strFile = FromUtf8(TempFile("start.hex", ":00000001FF\n"));
    for (const auto& row : table) {
        Connected();
        m_pProg->Command(row.bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, strFile);
        Step();
        // Clears the loader command off the wire; left there, it would be read as the output of
        // this row's answer.
        Wire(2);
        ClearLog();
        BoardSends(row.answer);
        Step();
        // Reply-driven, the accepted transfer has sent its first line by then.
        const int eSettled = row.endState == PROG_STATE_EEPROM_LOADER_INIT  ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY
                             : row.endState == PROG_STATE_FLASH_LOADER_INIT ? PROG_STATE_FLASH_LOADER_WAIT4REPLY
                                                                             : row.endState;
        EXPECT_EQ(AfterOneStep(row.endState, eSettled), m_pProg->GetState()) << row.answer;
        // Reply-driven, an accepted transfer has already put its first line on the wire. It is
        // drained here so that the next row's read starts with its own command.
        Wire(SIZE_MAX, 20);
        if (row.endState == PROG_STATE_EEPROM_LOADER_INIT) {
            EXPECT_EQ("e\r\nDownload Eeprom... ", LogText());  // the answer is echoed first
        }
        if (row.endState == PROG_STATE_FLASH_LOADER_INIT) {
            EXPECT_EQ("f\r\nDownload Flash... ", LogText());
        }
    }
}

TEST_P(StateMachineTest, FileOfNLinesAnsweredDotThenOk)
{
    for (bool bEeprom : {false, true}) {
        // The three lines end in LF, CR LF and LF, so that the normalised line end is seen in the
        // middle of a file and the plain ones around it.
        const std::string lines[] = {":020000040000FA\n", ":0400000001020304F2\r\n", ":00000001FF\n"};
        std::string first = StartDownload(bEeprom, lines[0] + lines[1] + lines[2]);
        EXPECT_EQ(lines[0], first);
        EXPECT_EQ(3, m_pProg->GetLinesTotal());
        EXPECT_EQ(bEeprom ? u"- Programming eeprom 0" : u"- Programming flash 0", m_pProg->GetActionText());
        // One step reads the reply, the next sends the line.
        BoardSends(".");
        Steps(2);
        EXPECT_EQ(":0400000001020304F2\n", Wire(SIZE_MAX, 30));  // CR LF reaches the board LF-ended
        BoardSends(".");
        Steps(2);
        EXPECT_EQ(lines[2], Wire(SIZE_MAX, 30));
        // Progress counts lines sent, not lines confirmed: it is at 100 although the board has not
        // answered the last line yet. Success is a matter of the "OK" below.
        EXPECT_EQ(100, m_pProg->GetProgressPercent());
        ClearLog();
        BoardSends("OK\r\n:>");
        Step();
        EXPECT_EQ(AfterOneStep(PROG_STATE_READY, PROG_STATE_WAIT_FOR_COMMAND), m_pProg->GetState());
        EXPECT_EQ(ReplyDriven() ? "OK\r\n:>Download ready." : "OK\r\n:>", LogText());
        // The prompt behind the "OK" is consumed with it and does not raise the prompt flag.
        EXPECT_FALSE(CProgrammerProbe::IsPromptSeen(*m_pProg));
        EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg));
        Step();
        EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState());
        EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus());
        EXPECT_EQ(PROG_NOTIFY_READY, Notifications().back());
        EXPECT_EQ("", Wire(1, 30));  // exactly three transmissions
    }
}

TEST_P(StateMachineTest, LineReplyCharacters)
{
    const struct {
        bool bEeprom;
        const char* reply;
        int endState;          // after one step
        int minPauseMs;
        const char* log;
        int status;            // once in Error
    } table[] = {
        {false, ".", PROG_STATE_FLASH_LOADER, 0, "", 0},
        {false, "*", PROG_STATE_FLASH_LOADER, 0, "", 0},
        {false, "!", PROG_STATE_FLASH_LOADER, 0, "", 0},
        {false, "w", PROG_STATE_FLASH_LOADER, 45, "", 0},
        {false, "5", PROG_STATE_FLASH_LOADER, 45, "", 0},
        {false, "0", PROG_STATE_FLASH_LOADER, 0, "", 0},
        {false, "?", PROG_STATE_FLASH_LOADER_WAIT4REPLY, 0, "", 0},
        {false, "B", PROG_STATE_ERROR, 0, "\r\nError: the bootloader answered \"B\" to line 1 of 2.\r\n",
         PROG_STATUS_ERR_INV_RESPONSE},
        {false, "C", PROG_STATE_ERROR, 0, "\r\nError: the bootloader answered \"C\" to line 1 of 2.\r\n",
         PROG_STATUS_ERR_INV_CSUM},
        {false, "P", PROG_STATE_ERROR, 0, "\r\nError: the bootloader answered \"P\" to line 1 of 2.\r\n",
         PROG_STATUS_ERR_RCVD_ERROR},
        // An error stands, whatever the board says after it.
        {false, "C.", PROG_STATE_ERROR, 0, "\r\nError: the bootloader answered \"C\" to line 1 of 2.\r\n",
         PROG_STATUS_ERR_INV_CSUM},
        // "OK" before the file's last line is no success.
        {false, "OK\r\n", PROG_STATE_ERROR, 0,
         "OK\r\nError: the bootloader said \"OK\" after line 1 of 2, before the whole file was sent.\r\n",
         PROG_STATUS_ERROR},
        {false, "OX", PROG_STATE_FLASH_LOADER_WAIT4REPLY, 0, "", 0},
        {false, ">", PROG_STATE_ERROR, 0,
         "\r\nError: the bootloader left the transfer (\">\" instead of \"OK\") after line 1 of 2.\r\n",
         PROG_STATUS_ERROR},
        {true, ".", PROG_STATE_EEPROM_LOADER, 0, "", 0},
        {true, "w", PROG_STATE_EEPROM_LOADER, 45, "", 0},
        {true, "5", PROG_STATE_EEPROM_LOADER_WAIT4REPLY, 0, "", 0},
        {true, "z", PROG_STATE_EEPROM_LOADER_WAIT4REPLY, 0, "", 0},
        {true, "B", PROG_STATE_ERROR, 0,
         "\r\nError: B\r\nError: the bootloader answered \"B\" to line 1 of 2.\r\n", PROG_STATUS_ERR_INV_RESPONSE},
        {true, "C", PROG_STATE_ERROR, 0,
         "\r\nError: C\r\nError: the bootloader answered \"C\" to line 1 of 2.\r\n", PROG_STATUS_ERR_INV_CSUM},
        {true, "P", PROG_STATE_ERROR, 0,
         "\r\nError: P\r\nError: the bootloader answered \"P\" to line 1 of 2.\r\n", PROG_STATUS_ERR_RCVD_ERROR},
        {true, "C.", PROG_STATE_ERROR, 0,
         "\r\nError: C\r\nError: the bootloader answered \"C\" to line 1 of 2.\r\n", PROG_STATUS_ERR_INV_CSUM},
        {true, ">", PROG_STATE_ERROR, 0,
         "\r\nError: the bootloader left the transfer (\">\" instead of \"OK\") after line 1 of 2.\r\n",
         PROG_STATUS_ERROR},
    };
    for (const auto& row : table) {
        // A new download for each row, since the one before may have ended in Error or may still
        // be waiting for a reply.
        StartDownload(row.bEeprom, ":00000001FF\n:00000001FF\n");
        ClearLog();
        BoardSends(row.reply);
        const auto start = std::chrono::steady_clock::now();
        Step();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Reply-driven, the line asked for has gone out by then.
        const int eSettled = ProgIsLineStep(row.endState) ? row.endState + 1 : row.endState;
        // For a state that sends a line, the settled state is the next number up. This relies on
        // the state enumeration placing each wait for a reply directly after the state that sends.
        EXPECT_EQ(AfterOneStep(row.endState, eSettled), m_pProg->GetState())
            << (row.bEeprom ? "eeprom " : "flash ") << row.reply;
        EXPECT_GE(ms.count(), row.minPauseMs) << row.reply;
        // An error's notification brings the host's own line, once, after the engine's.
        const std::string strHostLine = row.endState == PROG_STATE_ERROR ? "Download error." : "";
        EXPECT_EQ(row.log + strHostLine, LogText()) << row.reply;
        if (row.endState == PROG_STATE_ERROR) {
            // Recorded and notified in the step that found it.
            EXPECT_EQ(row.status, m_pProg->GetStatus()) << row.reply;
            EXPECT_EQ(PROG_NOTIFY_ERROR, Notifications().back()) << row.reply;
            EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg)) << "an ended transfer closes its file";
            EXPECT_FALSE(CProgrammerProbe::IsQuietRx(*m_pProg)) << "the board is echoed again";
            const SProgFailure failure = m_pProg->GetLastFailure();
            EXPECT_EQ(1, failure.nLine) << row.reply;
            EXPECT_EQ(2, failure.nLinesTotal) << row.reply;
            // The rows ending in "OK" or ">" fail for other causes and are left out here; "C." is
            // included, with "C" as the recorded letter.
            if (row.reply[0] == 'B' || row.reply[0] == 'C' || row.reply[0] == 'P') {
                EXPECT_EQ(PROG_CAUSE_BOARD_ERROR, failure.eCause);
                EXPECT_EQ(row.reply[0], failure.cReply);
            }
            // One more step inside Error must not replace the specific status with a general one.
            Step();
            EXPECT_EQ(row.status, m_pProg->GetStatus());
        }
        Wire(SIZE_MAX, 20);
    }
}

TEST_P(StateMachineTest, FlashLongPauseOnZ)
{
    // The file has a second line, so there is something to move on to after the pause. The EEPROM
    // loader ignores "z", as the table above shows, hence flash alone.
    StartDownload(false, ":00000001FF\n:00000001FF\n");
    BoardSends("z");
    const auto start = std::chrono::steady_clock::now();
    Step();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1250ms);
    EXPECT_EQ(AfterOneStep(PROG_STATE_FLASH_LOADER, PROG_STATE_FLASH_LOADER_WAIT4REPLY), m_pProg->GetState());
}

TEST_P(StateMachineTest, BoardRestartBetweenReplyAndNextLineIsNotLost)
{
    StartDownload(false, ":00000001FF\n:00000001FF\n");
    BoardSends(".");
    Step();  // the reply asks for the next line
    BoardSends("[BTL-ZR]\r\n:>");  // the board restarts before that line goes out
    Step();  // sends it; the banner's text is still pending
    EXPECT_EQ(":00000001FF\n", Wire(SIZE_MAX, 30));
    // By the end of this step both paces have looked at the banner. Had sending the line discarded
    // the pending text, the engine would go on waiting for a reply that a restarted board does not
    // give.
    Step();
    EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(PROG_CAUSE_BOARD_RESTARTED, m_pProg->GetLastFailure().eCause);
}

TEST_P(StateMachineTest, OkSplitAcrossBursts)
{
    // A file of one line, so that the "OK" comes after the last line and means success.
    StartDownload(false, ":00000001FF\n");
    BoardSends("O");
    Step();
    EXPECT_EQ(PROG_STATE_FLASH_LOADER_WAIT4REPLY, m_pProg->GetState());
    // An "O" at the end of the text is kept, as its "K" may be in the next burst; in "OX" above,
    // the character behind it settles the matter at once.
    EXPECT_EQ("O", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    BoardSends("K\r\n");
    Step();
    EXPECT_EQ(AfterOneStep(PROG_STATE_READY, PROG_STATE_WAIT_FOR_COMMAND), m_pProg->GetState());
}

// However a board follows its last "OK" (a prompt, a bare ">", nothing at
// all), an EEPROM download ends as a flash download does: "Ready" at once,
// notified, and no wait for a prompt that nothing asks for.
TEST_P(StateMachineTest, TheLastLinesOkEndsEepromAsFlashWhateverFollowsIt)
{
    // Limits of 40 and 80 steps, so that the 200 steps further down outlast either of them without
    // making the test slow.
    m_pProg->SetWaitLimits(40, 80);
    for (const char* pszEnd : {"OK\r\n:>", "OK>", "OK\r\n>", "OK\r\n", "OK"}) {
        for (bool bEeprom : {false, true}) {
            const std::string strCase = std::string(bEeprom ? "eeprom " : "flash ") + EscapeWireText(Widen(pszEnd));
            StartDownload(bEeprom, ":00000001FF\n");
            // Drops what the start of the download and earlier cases notified; the exact list
            // compared below then belongs to the "OK" alone.
            Notifications().clear();
            BoardSends(pszEnd);
            // Tick-paced, the first step reads the "OK" and the second passes through Ready, which
            // notifies. Reply-driven, both have happened in the first.
            Steps(2);
            EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState()) << strCase;
            EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus()) << strCase;
            EXPECT_EQ(std::vector<int>{PROG_NOTIFY_READY}, Notifications()) << strCase;
            // Longer than any wait may last: it stays "Ready", and nothing more goes to the board.
            Steps(200);
            EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus()) << strCase;
            EXPECT_EQ(std::vector<int>{PROG_NOTIFY_READY}, Notifications()) << strCase;
            EXPECT_EQ("", Wire(1, 30)) << strCase;
        }
    }
}

TEST_P(StateMachineTest, FileThatCannotBeSentEndsInErrorBeforeTheLoaderCommand)
{
    const std::string fifo = ::testing::TempDir() + "qv_sm_" + std::to_string(getpid()) + "_fifo";
    // A FIFO left by an earlier process with the same number would make mkfifo fail with EEXIST.
    // The result is ignored, because usually there is nothing to remove.
    unlink(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // An errno is expected where the system refuses the file, and 0 where the engine does so on
    // its own judgement. Two rows would hang a careless reader: /dev/zero has no end, and opening
    // a FIFO for reading blocks until a writer comes.
    const struct {
        const char* name;
        std::string path;
        int status;
        int nErrno;
    } table[] = {
        {"missing", "/nonexistent/dir/x.hex", PROG_STATUS_ERROR, ENOENT},
        {"no name", "", PROG_STATUS_ERR_NO_FILENAME, ENOENT},
        {"a device", "/dev/zero", PROG_STATUS_ERROR, 0},
        {"a FIFO without a writer", fifo, PROG_STATUS_ERROR, 0},
        {"a directory", "/tmp", PROG_STATUS_ERROR, EISDIR},
        {"empty", TempFile("empty.hex", ""), PROG_STATUS_ERROR, 0},
    };
    for (const auto& row : table) {
        for (bool bEeprom : {false, true}) {
            Connected();
            Notifications().clear();
            ClearLog();
            // Both remembered names are cleared, so that the row without a name cannot fall back
            // on the file of an earlier download.
            m_pProg->SetFlashFile(WString());
            m_pProg->SetEepromFile(WString());
            m_pProg->Command(bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, FromUtf8(row.path));
            Step();
            EXPECT_EQ("", Wire(2, 30)) << row.name << ": the board is not asked to take it";
            EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState()) << row.name;
            EXPECT_EQ(row.status, m_pProg->GetStatus()) << row.name;
            EXPECT_EQ(0, m_pProg->GetLinesTotal());
            // With no command sent there is no reply to wait for, so no countdown may be left
            // running to repeat it or to raise a second error.
            EXPECT_EQ(0, CProgrammerProbe::GetTimeoutTicks(*m_pProg));
            const SProgFailure failure = m_pProg->GetLastFailure();
            EXPECT_EQ(PROG_CAUSE_FILE, failure.eCause) << row.name;
            EXPECT_EQ(row.nErrno, failure.nErrno) << row.name;
            EXPECT_NE(std::string::npos, LogText().find("\r\nError: ")) << row.name;
            // Further steps in Error must not notify again; the list below would then hold more
            // than one entry.
            Steps(5);
            EXPECT_EQ(std::vector<int>{PROG_NOTIFY_ERROR}, Notifications()) << "notified once, on entry";
        }
    }
    unlink(fifo.c_str());
}

TEST_P(StateMachineTest, LineThatCannotBeSentWholeEndsInError)
{
    // The explicit lengths carry the zero byte into the string, as a plain literal would end
    // there: 12 + 5 + 1 + 8 + 12 = 38 for the first row and 12 + 1 + 8 + 12 = 33 for the second.
    // The 254-character line is the shortest one refused for its length, one above the limit of
    // 253.
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } table[] = {
        {"a zero byte inside", std::string(":00000001FF\n:0000\0garbage\n:00000001FF\n", 38), "zero byte"},
        {"a zero byte first", std::string(":00000001FF\n\0garbage\n:00000001FF\n", 33), "zero byte"},
        {"longer than a line read", ":00000001FF\n" + std::string(300, '0') + "\n", "longer than 253 characters"},
        {"one character longer than a whole line", ":00000001FF\n" + std::string(254, '0') + "\n",
         "longer than 253 characters"},
    };
    for (const auto& row : table) {
        StartDownload(false, row.content);
        BoardSends(".");
        Steps(2);
        EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState()) << row.name;
        // Not even the part before the zero byte or the first 253 characters may go out: the board
        // would take a cut line for a whole one.
        EXPECT_EQ("", Wire(1, 30)) << row.name << ": nothing went out for it";
        EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg));
        const SProgFailure failure = m_pProg->GetLastFailure();
        EXPECT_EQ(PROG_CAUSE_LINE, failure.eCause) << row.name;
        EXPECT_EQ(2, failure.nLine) << row.name;
        EXPECT_NE(std::string::npos, failure.strMessage.find(row.why)) << failure.strMessage;
    }
}

// A record that does not begin its line would go out as a comment (or, after
// blanks, as the record): the download refuses the file before "fF", naming
// the line, what precedes its ':' and the file, on a log line of its own.
TEST_P(StateMachineTest, RecordOutOfPlaceIsRefusedBeforeTheLoaderCommand)
{
    const std::string strData = ":0300300002337A1E\n";
    const struct {
        const char* name;
        std::string content;
        int nLine;
        const char* lead;
    } table[] = {
        {"after text", strData + "xx" + strData + ":00000001FF\n", 2, "after \"xx\""},
        {"after blanks", "  " + strData + ":00000001FF\n", 1, "after \"  \""},
        {"in a comment", "; old:0300300002337A1E\r\n" + strData + ":00000001FF\r\n", 1, "after \"; old\""},
        {"after the end record", strData + ":00000001FF\n\nrest:00000001FF\n", 4, "after \"rest\""},
        {"after a long line", std::string(300, '0') + "\nx" + strData + ":00000001FF\n", 2, "after \"x\""},
    };
    for (const auto& row : table) {
        for (bool bEeprom : {false, true}) {
            Connected();
            Notifications().clear();
            ClearLog();
            const std::string path = TempFile("displaced.hex", row.content);
            m_pProg->Command(bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, FromUtf8(path));
            Step();
            EXPECT_EQ("", Wire(2, 30)) << row.name << ": the board is not asked to take it";
            EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState()) << row.name;
            const SProgFailure failure = m_pProg->GetLastFailure();
            EXPECT_EQ(PROG_CAUSE_LINE, failure.eCause) << row.name;
            EXPECT_EQ(row.nLine, failure.nLine) << row.name;
            EXPECT_EQ(0, m_pProg->GetLinesSent());
            EXPECT_EQ("line " + std::to_string(row.nLine) + " of the HEX file " + path + ": the record starts " +
                          row.lead + ": its ':' must be the first character of the line; nothing sent",
                      failure.strMessage);
            EXPECT_NE(std::string::npos, LogText().find("\r\nError: " + failure.strMessage + ".\r\n")) << LogText();
            EXPECT_EQ(std::vector<int>{PROG_NOTIFY_ERROR}, Notifications()) << row.name;
        }
    }
}

// A front that checked the file names its digest: a file that reads
// otherwise when the download counts it is not sent at all.
TEST_P(StateMachineTest, FileThatIsNotTheCheckedOneIsRefusedBeforeTheLoaderCommand)
{
    const std::string content = ":0300300002337A1E\n:00000001FF\n";
    const std::string path = TempFile("expected.hex", content);
    CSha256 sha;
    sha.Update(content.data(), content.size());
    const std::string strDigest = sha.Hex();

    Connected();
    m_pProg->ExpectFileDigest(std::string(64, '0'));
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(path));
    Step();
    EXPECT_EQ("", Wire(2, 30));
    EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    SProgFailure failure = m_pProg->GetLastFailure();
    EXPECT_EQ(PROG_CAUSE_FILE_CHANGED, failure.eCause);
    EXPECT_EQ("the HEX file " + path + " has changed since it was checked; nothing sent", failure.strMessage);

    // The expectation was taken by that download; the next one without its own is sent.
    Connected();
    // Sent without an expectation, the same file passes. A digest kept from the refused download
    // would block it again here.
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(path));
    Step();
    EXPECT_EQ("fF", Wire(2));

    Connected();
    // The matching digest must not stand in the way: the transfer goes past the loader command to
    // the first line, which arrives unchanged.
    m_pProg->ExpectFileDigest(strDigest);
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(path));
    Step();
    EXPECT_EQ("fF", Wire(2));
    BoardSends("f\r\n");
    Step();
    Step();
    EXPECT_EQ(":0300300002337A1E\n", Wire(SIZE_MAX, 30));
}

TEST_P(StateMachineTest, ErrorKeepsAHigherStatusAndAcceptsARetry)
{
    // State and status are planted directly, as a failed port would leave them. Stepping in Error
    // must not lower the more specific status to the general one.
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_ERROR);
    CProgrammerProbe::SetStatus(*m_pProg, PROG_STATUS_ERR_COMPORT);
    Steps(3);
    EXPECT_EQ(PROG_STATUS_ERR_COMPORT, m_pProg->GetStatus());
    m_pProg->Command(PROG_CMD_GET_VERSION, u"");
    // No step has run since the command: Command itself leaves Error and sets the status to busy,
    // so a caller that polls right afterwards does not read the old failure.
    EXPECT_EQ(PROG_STATE_CHECK_BOOTLOADER_VERSION, m_pProg->GetState());
    EXPECT_EQ(PROG_STATUS_BUSY, m_pProg->GetStatus());
}

TEST_P(StateMachineTest, ApplicationStart)
{
    // "[SA]" or "[SB]" proves the start, even behind a bootloader banner in the same burst. A
    // banner without either is a refused start. In those rows the bootloader notification is the
    // last one, coming after the error's.
    const struct {
        const char* name;
        std::vector<std::string> bursts;
        int endState;
        int lastNotify;
    } table[] = {
        {"[SA]", {"g", "\r\n[SA]\r\n"}, PROG_STATE_CHECK_BOOTLOADER_FOUND, PROG_NOTIFY_APPLICATION},
        {"[SB]", {"g[SB]"}, PROG_STATE_CHECK_BOOTLOADER_FOUND, PROG_NOTIFY_APPLICATION},
        // A board that resets on its way into the application.
        {"banner, then [SA]", {"g", "[BTL-ZR]\r\n[SA]\r\n"}, PROG_STATE_CHECK_BOOTLOADER_FOUND,
         PROG_NOTIFY_APPLICATION},
        {"banner instead", {"[BTL-ZR]\r\n"}, PROG_STATE_ERROR, PROG_NOTIFY_BOOTLOADER},
        {"banner and prompt instead", {"g", "[BTL-ZR]\r\n:>"}, PROG_STATE_ERROR, PROG_NOTIFY_BOOTLOADER},
    };
    for (const auto& row : table) {
        Connected();
        ClearLog();
        Notifications().clear();
        m_pProg->Command(PROG_CMD_START_APPL, u"");
        Step();
        EXPECT_EQ("gG", Wire(2));
        EXPECT_EQ(PROG_STATE_START_APPL_WAIT4REPLY, m_pProg->GetState());
        for (const auto& burst : row.bursts) {
            BoardSends(burst);
            // Three steps after each burst let an unfinished reply such as a lone "g" be looked at
            // repeatedly before the rest arrives.
            Steps(3);
        }
        EXPECT_EQ(row.endState, m_pProg->GetState()) << row.name;
        EXPECT_EQ(row.lastNotify, Notifications().back()) << row.name;
        if (row.endState == PROG_STATE_CHECK_BOOTLOADER_FOUND) {
            EXPECT_NE(std::string::npos, LogText().find("Start Application...\r\n")) << row.name;
            // A finished start leaves no text and no countdown behind, so the wait for a later
            // banner begins clean.
            EXPECT_EQ("", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
            EXPECT_EQ(0, CProgrammerProbe::GetTimeoutTicks(*m_pProg));
            continue;
        }
        // A start the bootloader answers is a failure like any other: an
        // error status, notified in the step that found it, with its cause.
        EXPECT_EQ(PROG_STATUS_ERROR, m_pProg->GetStatus()) << row.name;
        const std::vector<int>& notified = Notifications();
        EXPECT_EQ(1, std::count(notified.begin(), notified.end(), PROG_NOTIFY_ERROR)) << row.name;
        EXPECT_EQ(PROG_CAUSE_START_REFUSED, m_pProg->GetLastFailure().eCause) << row.name;
        EXPECT_EQ(PROG_CMD_START_APPL, m_pProg->GetLastFailure().nCommand) << row.name;
        EXPECT_NE(std::string::npos, LogText().find("\r\nError: the board did not start its application: its "
                                                    "bootloader announced itself instead.\r\n"))
            << row.name << ": " << LogText();
        EXPECT_EQ("", Wire(1, 30)) << row.name << ": nothing more goes to the board";
        // The next command is taken; the banner is kept for a connect.
        EXPECT_TRUE(m_pProg->Command(PROG_CMD_CONNECT, u"")) << row.name;
        // The connect works on the banner kept from the failed start, as the board sends nothing
        // new. With ":>" also in that text the engine is at once ready for a command; without it,
        // it has to ask for the prompt.
        Step();
        if (row.bursts.back().find(":>") != std::string::npos)
            EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState()) << row.name;
        else
            EXPECT_EQ(PROG_STATE_WAIT_FOR_PROMPT, m_pProg->GetState()) << row.name;
        // Removes the prompt requests of the second case, which would otherwise be read in place
        // of a following "gG".
        Wire(SIZE_MAX, 30);
    }
}

TEST_P(StateMachineTest, StartAcceptanceIsLoggedOnce)
{
    Connected();
    // Echo off, so the log holds the engine's own lines only and can be compared exactly; the
    // board's "g" would otherwise be in it.
    CProgrammerProbe::SetQuiet(*m_pProg, 1);
    m_pProg->Command(PROG_CMD_START_APPL, u"");
    Step();
    BoardSends("g\r\n");
    // The "g" is accepted while the wait for "[SA]" goes on, so twenty steps pass in the same
    // state. The acceptance must be logged on the first look and not again on the others.
    Steps(20);
    EXPECT_EQ("Start Application...\r\n", LogText());
    EXPECT_EQ(PROG_STATE_START_APPL_WAIT4REPLY, m_pProg->GetState());
}

// Runs each test with false and with true, the two paces, and lets PaceName label them in the test
// names.
INSTANTIATE_TEST_SUITE_P(Paces, StateMachineTest, ::testing::Bool(), PaceName);

}  // namespace
