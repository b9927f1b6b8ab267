// Event delivery: one message per arrival, none while one waits or input stays
// unread, one more after a handler that read part of the input, none after
// Close; the listener's end when the device vanishes.
#include <thread>

#include "SerialFixture.h"

using std::chrono::milliseconds;

TEST_F(SerialTest, ArrivingInputPostsTheEventMessageToTheOwner)
{
    const unsigned nDefault = RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG);
    const struct {
        unsigned nGiven, nExpected;
        LPARAM lUser;
    } table[] = {
        {0, nDefault, 77},
        {0x0401, 0x0401, -5},
    };
    for (const auto& row : table) {
        m_messages.clear();
        OpenPort(row.nGiven, row.lUser);
        m_pty.Write("hi");
        ASSERT_TRUE(PumpUntilMessages(1)) << row.nGiven;
        EXPECT_EQ(row.nExpected, m_messages[0].nMessage);
        EXPECT_EQ(EV_RXCHAR, m_messages[0].wParam & 0xFFFF);
        EXPECT_EQ(0u, m_messages[0].wParam >> 16);  // a pty counts no line errors
        EXPECT_EQ(row.lUser, m_messages[0].lParam);
        EXPECT_EQ("hi", ReadAll());
        m_serial.Close();
    }
}

TEST_F(SerialTest, HandlerThatReadsGetsOneMessagePerArrival)
{
    std::string got;
    m_onMessage = [&] { got += ReadAll(); };
    OpenPort();
    ASSERT_EQ(0, m_serial.SetEventMask(EV_RXCHAR | EV_TXEMPTY | EV_ERR));
    for (int i = 0; i < 5; ++i) {
        std::string piece(1, static_cast<char>('a' + i));
        m_pty.Write(piece);
        ASSERT_TRUE(PumpUntilMessages(static_cast<std::size_t>(i + 1))) << i;
        EXPECT_EQ(piece, got.substr(got.size() - 1)) << i;
    }
    m_gui.PumpFor(milliseconds(100));
    EXPECT_EQ(5u, m_messages.size());
    EXPECT_EQ("abcde", got);
}

TEST_F(SerialTest, UnreadInputIsReportedOnceAndNewInputAgain)
{
    OpenPort();
    m_pty.Write("first");
    ASSERT_TRUE(PumpUntilMessages(1));
    // The handler ran and left the input unread: no flood, no repeat.
    m_gui.PumpFor(milliseconds(300));
    EXPECT_EQ(1u, m_messages.size());

    m_pty.Write("second");
    ASSERT_TRUE(PumpUntilMessages(2));
    m_gui.PumpFor(milliseconds(200));
    EXPECT_EQ(2u, m_messages.size());

    // The next handler reads it all; nothing more comes until more arrives.
    m_onMessage = [this] { EXPECT_EQ("firstsecondthird", ReadAll()); };
    m_pty.Write("third");
    ASSERT_TRUE(PumpUntilMessages(3));
    m_gui.PumpFor(milliseconds(200));
    EXPECT_EQ(3u, m_messages.size());
}

TEST_F(SerialTest, NoSecondMessageWhileTheFirstWaits)
{
    OpenPort();
    m_pty.Write("x");
    ASSERT_TRUE(WaitForInput(1));
    std::this_thread::sleep_for(milliseconds(50));
    m_pty.Write("y");
    std::this_thread::sleep_for(milliseconds(100));
    // Two arrivals, one queued message: its handler reads both, so nothing
    // is left to report, and a second message could only be one that was
    // queued while the first waited.
    std::string strRead;
    m_onMessage = [&] { strRead = ReadAll(); };
    ASSERT_TRUE(m_gui.PumpOne());
    m_gui.PumpFor(milliseconds(150));
    EXPECT_EQ(1u, m_messages.size());
    EXPECT_EQ("xy", strRead);
}

TEST_F(SerialTest, ListenerStaysIdleWhileInputStaysUnread)
{
    OpenPort();
    m_pty.Write(std::string(300, 'u'));
    ASSERT_TRUE(PumpUntilMessages(1));
    double before = ProcessCpuMs();
    m_gui.PumpFor(milliseconds(500));
    // A listener that re-posted or polled unread input would burn the window.
    EXPECT_LT(ProcessCpuMs() - before, 150.0);
    EXPECT_EQ(1u, m_messages.size());
}

TEST_F(SerialTest, EventMaskDecidesWhatIsReported)
{
    OpenPort();
    EXPECT_EQ(EINVAL, m_serial.SetEventMask(0x10000));
    ASSERT_EQ(0, m_serial.SetEventMask(EV_TXEMPTY));
    m_pty.Write("quiet");
    ASSERT_TRUE(WaitForInput(5));
    m_gui.PumpFor(milliseconds(200));
    EXPECT_TRUE(m_messages.empty());

    // Input that came while the mask left it out is reported once asked for.
    ASSERT_EQ(0, m_serial.SetEventMask(EV_RXCHAR | EV_TXEMPTY | EV_ERR));
    ASSERT_TRUE(PumpUntilMessages(1));
    EXPECT_EQ(EV_RXCHAR, m_messages[0].wParam & 0xFFFF);
    EXPECT_EQ("quiet", ReadAll());
}

TEST_F(SerialTest, NothingIsDeliveredAfterClose)
{
    bool bHandlerRan = false;
    OpenPort();
    m_pty.Write("before");
    ASSERT_TRUE(PumpUntilMessages(1));
    ReadAll();

    m_onMessage = [&] { bHandlerRan = true; };
    m_pty.Write("queued");
    ASSERT_TRUE(WaitForInput(6));
    std::this_thread::sleep_for(milliseconds(100));  // the listener posts meanwhile
    EXPECT_EQ(0, m_serial.Close());
    m_gui.PumpFor(milliseconds(200));
    EXPECT_FALSE(bHandlerRan);
    EXPECT_EQ(1u, m_messages.size());
}

TEST_F(SerialTest, CloseWithAnIdleListenerIsPromptAndEndsIt)
{
    OpenPort();
    EXPECT_EQ(1, ListenerThreads());
    m_gui.PumpFor(milliseconds(50));
    long nResult = -1;
    auto took = Elapsed([&] { nResult = m_serial.Close(); });
    EXPECT_EQ(0, nResult);
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(0, ListenerThreads());
}

TEST_F(SerialTest, VanishedDeviceEndsTheListenerWithoutSpinning)
{
    OpenPort();
    ASSERT_EQ(1, ListenerThreads());
    double before = ProcessCpuMs();
    m_pty.CloseMaster();
    EXPECT_TRUE(WaitUntil([] { return ListenerThreads() == 0; }, std::chrono::seconds(2)));
    m_gui.PumpFor(milliseconds(200));
    EXPECT_LT(ProcessCpuMs() - before, 150.0);

    // The hung-up device refuses what needs it; the object still closes.
    unsigned nCount = 99;
    char buffer[100];
    m_serial.Read(buffer, sizeof buffer, &nCount);
    EXPECT_EQ(0u, nCount);
    EXPECT_NE(0, m_serial.WriteText("gone"));
    EXPECT_NE(0, m_serial.SetLineFormat(115200, 8, 0, 0));
    long nResult = -1;
    auto took = Elapsed([&] { nResult = m_serial.Close(); });
    EXPECT_EQ(0, nResult);
    EXPECT_LT(took.count(), 500);
}

TEST_F(SerialTest, PortReopensAfterCloseAndAfterItsObjectIsGone)
{
    OpenPort();
    ASSERT_EQ(0, m_serial.Close());
    OpenPort();
    m_pty.Write("again");
    ASSERT_TRUE(PumpUntilMessages(1));
    EXPECT_EQ("again", ReadAll());
    ASSERT_EQ(0, m_serial.Close());

    {
        CSerialWnd scoped;
        ASSERT_EQ(0, scoped.Open(PortName(), &m_wnd));
    }
    EXPECT_EQ(0, ListenerThreads());
    OpenPort();
}

TEST_F(SerialTest, HandlerThatReadsPartIsCalledAgainForTheRest)
{
    // A handler that reads at most 100 bytes a message, for three messages,
    // then stops reading: the first three leave input that brings the next
    // message; the fourth takes nothing and brings no more.
    int nHandled = 0;
    std::string got;
    m_onMessage = [&] {
        if (++nHandled > 3)
            return;
        char buffer[100];
        unsigned nCount = 0;
        m_serial.Read(buffer, sizeof buffer, &nCount);
        got.append(buffer, nCount);
    };
    OpenPort();
    m_pty.Write(std::string(1000, 'p'));
    ASSERT_TRUE(WaitForInput(1000));
    ASSERT_TRUE(PumpUntilMessages(4));
    double before = ProcessCpuMs();
    m_gui.PumpFor(milliseconds(400));
    EXPECT_EQ(4u, m_messages.size());
    EXPECT_EQ(std::string(300, 'p'), got);
    EXPECT_LT(ProcessCpuMs() - before, 150.0);  // no spinning on the 700 left

    // Input that arrives brings a message again, whose handler takes the rest.
    m_onMessage = [&] { got += ReadAll(); };
    m_pty.Write("q");
    ASSERT_TRUE(PumpUntilMessages(5));
    m_gui.PumpFor(milliseconds(200));
    EXPECT_EQ(5u, m_messages.size());
    EXPECT_EQ(std::string(1000, 'p') + "q", got);
}
