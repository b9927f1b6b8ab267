// The receive path: bursts from the board, banner and prompt detection, echo.
#include "ProgrammerFixture.h"
#include "SerialWnd.h"

namespace {

// The plain notification function OpenPort takes, for a programmer without a
// host's handler in its place.
std::vector<int> g_plainNotifications;
void RecordPlainNotification(int type) { g_plainNotifications.push_back(type); }

TEST_F(ProgrammerTest, OpenPortLogsAndASecondCallOnlyReplacesTheCallback)
{
    CProgrammerProbe::StopTimer(*m_pProg);
    // With the host's handler emptied, notifications go to the plain function given to OpenPort.
    m_pProg->SetNotifyHandler({});
    ASSERT_EQ(1, m_pProg->OpenPort(&m_host.Window(), FromUtf8(m_board.SlavePath()), nullptr));
    EXPECT_EQ("Serial port opened...\r\n", LogText());
    EXPECT_TRUE(m_pProg->IsPortOpen());
    ClearLog();
    // The 0 here does not mean a closed port: the second call opens and logs nothing, and the port
    // stays open.
    EXPECT_EQ(0, m_pProg->OpenPort(&m_host.Window(), FromUtf8(m_board.SlavePath()), &RecordPlainNotification));
    EXPECT_EQ("", LogText());
    EXPECT_TRUE(m_pProg->IsPortOpen());
    // The new callback is the one in force.
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_READY);
    // The first call passed no function, so the single entry expected below can only have come
    // through the second call's one.
    m_pProg->Step();
    EXPECT_EQ(std::vector<int>{PROG_NOTIFY_READY}, g_plainNotifications);
}

TEST_F(ProgrammerTest, OpenPortFailsForMissingDevice)
{
    CProgrammerProbe::StopTimer(*m_pProg);
    EXPECT_EQ(0, m_host.OpenPort(u"/dev/does-not-exist"));
    EXPECT_EQ("Unable to open the serial port!\r\n", LogText());
    EXPECT_FALSE(m_pProg->IsPortOpen());
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    EXPECT_EQ(PROG_STATUS_ERR_COMPORT, m_pProg->GetStatus());
}

TEST_F(ProgrammerTest, BurstsAndTheirDetection)
{
    OpenPort();
    // The buffer is cut through the "[BTL-" of a banner, so "xy[BTL-ZR]\r\n:>" leaves "ZR]\r\n:>".
    // One burst cuts at one banner only, which is why the row with two keeps the second whole. The
    // prompt is looked for in what remains, so a ":>" ahead of the banner does not count.
    const struct {
        const char* name;
        std::vector<std::string> bursts;
        const char* rxAfter;
        int bFound, bPrompt;
    } table[] = {
        {"banner and prompt in one read", {std::string("xy[BTL-ZR]\r\n:>")}, "ZR]\r\n:>", 1, 1},
        {"banner split across reads", {"noise[BTL", "-ZR]\r\n"}, "ZR]\r\n", 1, 0},
        {"prompt before the banner is dropped with it", {":>[BTL-ZR]"}, "ZR]", 1, 0},
        {"two banners: the second is found by the next burst", {"[BTL-ZR]a[BTL-ZR]b"}, "ZR]a[BTL-ZR]b", 1, 0},
        {"NUL bytes are dropped", {std::string("a\0b\0", 4)}, "ab", 0, 0},
        {"prompt alone", {"\r\n:>"}, "\r\n:>", 0, 1},
    };
    for (const auto& row : table) {
        // The rows share one programmer, so text or flags left by one row would decide the next.
        CProgrammerProbe::SetRxBuffer(*m_pProg, u"");
        CProgrammerProbe::SetFlags(*m_pProg, 0, 0, 0);
        for (const auto& burst : row.bursts)
            BoardSends(burst);
        EXPECT_EQ(row.rxAfter, Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg))) << row.name;
        EXPECT_EQ(row.bFound, m_pProg->IsBootloaderFound()) << row.name;
        EXPECT_EQ(row.bPrompt, CProgrammerProbe::IsPromptSeen(*m_pProg)) << row.name;
        EXPECT_TRUE(CProgrammerProbe::DataReceived(*m_pProg)) << row.name;
    }
}

TEST_F(ProgrammerTest, SecondBannerIsTrimmedByTheNextBurst)
{
    OpenPort();
    BoardSends("[BTL-ZR]a[BTL-ZR]b");
    // The prompt flag is set by hand so that its clearing can be seen; BoardSends carries it over
    // and resets only the data flag.
    CProgrammerProbe::SetFlags(*m_pProg, 0, 1, 0);
    // The buffer holds "ZR]a[BTL-ZR]b" at this point. The "c" is appended, and the cut at the
    // remaining banner leaves "ZR]bc".
    BoardSends("c");
    EXPECT_EQ("ZR]bc", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    EXPECT_TRUE(m_pProg->IsBootloaderFound());
    EXPECT_FALSE(CProgrammerProbe::IsPromptSeen(*m_pProg)) << "each banner clears the prompt flag again";
}

TEST_F(ProgrammerTest, EchoUnlessQuietAndHighBytesAsLatin1)
{
    OpenPort();
    BoardSends("\x80\xC0\xFF");
    // Each byte becomes the code point of the same value, 0x80 giving U+0080, in the log and in
    // the buffer alike.
    EXPECT_EQ(WString(u"\u0080\u00C0\u00FF"), m_log.Text());
    EXPECT_EQ(WString(u"\u0080\u00C0\u00FF"), CProgrammerProbe::GetRxBuffer(*m_pProg));
    ClearLog();
    // Quiet stops the echo to the log but not the detection.
    CProgrammerProbe::SetQuiet(*m_pProg, 1);
    BoardSends("[BTL-ZR]");
    EXPECT_EQ("", LogText());
    EXPECT_TRUE(m_pProg->IsBootloaderFound());
}

TEST_F(ProgrammerTest, WaitForPromptEmptiesAfterEveryBurst)
{
    OpenPort();
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_PROMPT);
    // In this state the text is thrown away once it has been searched, so the flags are all that
    // remains of the banner and the prompt.
    BoardSends("ab[BTL-ZR]\r\n:>");
    EXPECT_EQ("", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    EXPECT_TRUE(m_pProg->IsBootloaderFound());
    EXPECT_TRUE(CProgrammerProbe::IsPromptSeen(*m_pProg));
    // A prompt split across two bursts: the ":" that ends the first waits for its ">".
    CProgrammerProbe::SetFlags(*m_pProg, 0, 0, 0);
    BoardSends("\r\n:");
    EXPECT_EQ(":", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    EXPECT_FALSE(CProgrammerProbe::IsPromptSeen(*m_pProg));
    BoardSends(">");
    EXPECT_TRUE(CProgrammerProbe::IsPromptSeen(*m_pProg));
    EXPECT_EQ("", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
}

TEST_F(ProgrammerTest, EventsWithoutCharacterReceivedAreIgnored)
{
    OpenPort();
    CProgrammerProbe::SetFlags(*m_pProg, 0, 0, 0);
    EXPECT_EQ(0, m_pProg->OnSerialEvent(EV_TXEMPTY));
    // The upper half of the event word carries the error flags; without the receive bit in the
    // lower half the event is dropped whole.
    EXPECT_EQ(0, m_pProg->OnSerialEvent(EV_ERR | (0x0008u << 16)));
    EXPECT_FALSE(CProgrammerProbe::DataReceived(*m_pProg));
    // 0x0081 is a receive event; the error flags are not looked at. Nothing waits: the flag is set all the same.
    m_pProg->OnSerialEvent(EV_RXCHAR | EV_ERR | (0x0008u << 16));
    EXPECT_TRUE(CProgrammerProbe::DataReceived(*m_pProg));
    EXPECT_EQ("", LogText());
}

TEST_F(ProgrammerTest, LongBurstIsTakenInHundredBytePieces)
{
    OpenPort();
    std::string text(250, 'a');
    m_board.Write(text);
    // Sleeping without pumping keeps the posted serial events from being handled, so all 250 bytes
    // are still waiting when the direct call below reads them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_pProg->OnSerialEvent(EV_RXCHAR);  // one event, three reads of 100, 100 and 50
    EXPECT_EQ(text, Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
    EXPECT_EQ(text, LogText());
}

TEST_F(ProgrammerTest, AccumulatorStaysBoundedAndStillDetects)
{
    OpenPort();
    // Unlike the wait for the prompt, this state keeps the received text, so the buffer can grow
    // up to its bound.
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_CHECK_BOOTLOADER_FOUND);
    CProgrammerProbe::SetQuiet(*m_pProg, 1);
    for (int i = 0; i < 70; ++i)
        BoardSends(std::string(1000, 'n'));
    // 70 bursts of 1000 bytes make 70,000 characters in all, and the oldest must have given way
    // for the bound to hold.
    EXPECT_LE(CProgrammerProbe::GetRxBuffer(*m_pProg).size(), CProgrammer::RX_BUFFER_LIMIT);
    // A banner split over the trimming point is still found.
    BoardSends(std::string(995, 'n') + "[BTL-");
    // The burst before ended with the banner's first five characters (995 + 5 = 1000), so trimming
    // has to keep the newest text for "[BTL-" and "ZR]" to meet.
    BoardSends("ZR]\r\n:>");
    EXPECT_TRUE(m_pProg->IsBootloaderFound());
    EXPECT_TRUE(CProgrammerProbe::IsPromptSeen(*m_pProg));
    EXPECT_EQ("ZR]\r\n:>", Narrow(CProgrammerProbe::GetRxBuffer(*m_pProg)));
}

TEST_F(ProgrammerTest, TextDroppedByTheBoundWhileAReplyWaitsEndsTheTransferInError)
{
    OpenPort();
    // While a reply is awaited, dropped text might have held the answer, so the loss counts as a
    // failure and not as mere trimming.
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_FLASH_LOADER_WAIT4REPLY);
    CProgrammerProbe::SetQuiet(*m_pProg, 1);
    for (int i = 0; i < 70; ++i)
        BoardSends(std::string(1000, '?'));
    // The failure shows in the state after one step, with the overflow recorded as its cause.
    m_pProg->Step();
    EXPECT_EQ(PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(PROG_CAUSE_RX_OVERFLOW, m_pProg->GetLastFailure().eCause);
}

}  // namespace
