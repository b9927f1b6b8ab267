// The log append: the 500-line cap, the selection, the hand-off between threads.
#include <thread>

#include "ProgrammerFixture.h"

namespace {

WString Lines(int n)
{
    WString text;
    for (int i = 0; i < n; ++i)
        text += FromUtf8("line " + std::to_string(i) + "\r\n");
    return text;
}

class LogAppendTest : public ::testing::Test {
protected:
    LogAppendTest() { CProgrammerProbe::StopTimer(m_prog); m_prog.SetLogWnd(&m_log); }
    ~LogAppendTest() override { m_prog.SetLogWnd(nullptr); }
    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    CProgrammer m_prog;
};

TEST_F(LogAppendTest, AppendsAtTheEndWithoutLineBreaksOfItsOwn)
{
    m_prog.LogAppend(u"Prompt.");
    m_prog.LogAppend(u"Download ready.");
    m_prog.LogAppend(u"\r\nnext");
    EXPECT_EQ(u"Prompt.Download ready.\r\nnext", m_log.Text());
}

TEST_F(LogAppendTest, CapDropsTheOldestLine)
{
    const struct {
        int nLines;          // CR LF-ended lines before the call (the control counts one more)
        const char* text;    // appended
        bool bFirstDropped;
    } table[] = {
        {499, "x", false},    // 500 lines counted: nothing removed
        {500, "x", true},     // 501: the first line and its CR LF go
        {500, "", true},      // an empty text still runs the cap check
        {500, "x\r\n", true}, // a line in, a line out: 501 again
    };
    for (const auto& row : table) {
        m_log.SetText(Lines(row.nLines));
        const WString before = m_log.Text();
        m_prog.LogAppend(FromUtf8(row.text));
        const WString after = m_log.Text();
        const WString firstLine = u"line 0\r\n";
        if (row.bFirstDropped)
            EXPECT_EQ(before.substr(firstLine.size()) + FromUtf8(row.text), after) << row.nLines;
        else
            EXPECT_EQ(before + FromUtf8(row.text), after) << row.nLines;
        EXPECT_LE(m_log.GetLineCount(), 501) << row.nLines;
    }
}

// A flood's burst of short lines brings many lines in one call: the log is
// back at its 500 lines and the one being written in that same call, the
// newest text kept, and the view still at the end.
TEST_F(LogAppendTest, TextOfManyLinesIsCutBackAtOnce)
{
    const struct {
        int nLines;  // before
        WString text;
        const char16_t* pszLastWhole;  // the log's last whole line afterwards
    } table[] = {
        {498, Lines(10), u"line 9"},
        {500, u"a\r\nb\r\nc\r\n", u"c"},
        {0, Lines(2000), u"line 1999"},
        {700, u"", u"line 699"},  // a log filled past its lines by someone else
    };
    for (const auto& row : table) {
        m_log.SetText(Lines(row.nLines));
        m_prog.LogAppend(row.text);
        EXPECT_EQ(501, m_log.GetLineCount()) << row.nLines;
        const WString text = m_log.Text();
        const WString tail = WString(row.pszLastWhole) + u"\r\n";
        EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << row.nLines;
        int nStart = 0, nEnd = 0;
        m_log.GetSel(nStart, nEnd);
        EXPECT_EQ(static_cast<int>(text.size()), nStart) << "the caret follows the end";
        EXPECT_EQ(nStart, nEnd);
    }
    // An operator's selection in a line that stays moves with its text.
    m_log.SetText(Lines(500));
    m_log.SetSel(8 * 10 + 9 * 90 + 10 * 300, 8 * 10 + 9 * 90 + 10 * 300 + 8);  // "line 400"
    m_prog.LogAppend(Lines(50));
    int nStart = 0, nEnd = 0;
    m_log.GetSel(nStart, nEnd);
    EXPECT_EQ(u"line 400", m_log.Text().substr(nStart, nEnd - nStart));
}

TEST_F(LogAppendTest, LineOfItsOwnStartsOnANewLine)
{
    const struct {
        const char16_t* before;
        const char16_t* after;
    } table[] = {
        {u"", u"Busy.\r\n"},
        {u"board says\r\n", u"board says\r\nBusy.\r\n"},
        {u"board says", u"board says\r\nBusy.\r\n"},   // no line end from the board
        {u"Prompt.", u"Prompt.\r\nBusy.\r\n"},
        {u"half a pair\r", u"half a pair\r\r\nBusy.\r\n"},
    };
    for (const auto& row : table) {
        m_log.SetText(row.before);
        m_prog.LogAppendLine(u"Busy.\r\n");
        EXPECT_EQ(WString(row.after), m_log.Text()) << Narrow(WString(row.before));
    }
}

TEST_F(LogAppendTest, EmptyFirstLineIsRemovedAsTwoCharacters)
{
    m_log.SetText(u"\r\n" + Lines(500));
    m_prog.LogAppend(u"z");
    EXPECT_EQ(Lines(500) + u"z", m_log.Text());
}

TEST_F(LogAppendTest, AppendsAtTheEndWhereverTheOperatorPutTheCaret)
{
    m_log.SetText(u"abcdef");
    m_log.SetSel(1, 3);  // the operator selected "bc"
    m_prog.LogAppend(u"X");
    // The text goes to the end; the operator's selection stays as it was.
    EXPECT_EQ(u"abcdefX", m_log.Text());
    int nStart = 0, nEnd = 0;
    m_log.GetSel(nStart, nEnd);
    EXPECT_EQ(1, nStart);
    EXPECT_EQ(3, nEnd);
    EXPECT_TRUE(m_log.IsRedrawOn());

    // A dropped first line moves it back with its text.
    m_log.SetText(Lines(500));
    m_log.SetSel(16, 22);  // "line 2"
    m_prog.LogAppend(u"Y");
    m_log.GetSel(nStart, nEnd);
    EXPECT_EQ(u"line 2", m_log.Text().substr(nStart, nEnd - nStart));
    EXPECT_EQ(u'Y', m_log.Text().back());

    // A caret back at the end follows the log again.
    m_log.SetSel(100000, 100000);
    m_prog.LogAppend(u"Z");
    m_log.GetSel(nStart, nEnd);
    EXPECT_EQ(static_cast<int>(m_log.Text().size()), nEnd);
    EXPECT_EQ(nStart, nEnd);
    EXPECT_GE(m_log.ScrollCount(), 1);
}

TEST_F(LogAppendTest, RestoredSelectionPastTheEndFallsToTheEnd)
{
    m_log.SetText(Lines(500));
    int nStart = 0, nEnd = 0;
    m_log.GetSel(nStart, nEnd);  // the caret at the end
    m_prog.LogAppend(u"tail");
    EXPECT_EQ(Lines(500).substr(8) + u"tail", m_log.Text());
    m_log.GetSel(nStart, nEnd);
    EXPECT_EQ(static_cast<int>(m_log.Text().size()), nEnd);
}

TEST_F(LogAppendTest, NullLogDropsText)
{
    m_prog.SetLogWnd(nullptr);
    m_prog.LogAppend(u"lost");
    EXPECT_TRUE(m_log.Text().empty());
}

TEST_F(LogAppendTest, CallsFromAnotherThreadRunOnTheGuiThreadWhole)
{
    // Lines of their own, so that the line length limit never breaks one.
    std::thread other([this] {
        for (int i = 0; i < 200; ++i)
            m_prog.LogAppend(u"[other]\r\n");
    });
    for (int i = 0; i < 200; ++i) {
        m_prog.LogAppend(u"[gui]\r\n");
        m_gui.PumpOne();
    }
    const std::size_t nWant = 200 * 9 + 200 * 7;
    m_gui.PumpUntil([&] { return m_log.Text().size() >= nWant; }, std::chrono::seconds(5));
    other.join();
    m_gui.PumpAll();
    const WString text = m_log.Text();
    // Every text went in whole: removing both kinds leaves nothing.
    WString rest = text;
    for (const WString& piece : {WString(u"[other]\r\n"), WString(u"[gui]\r\n")}) {
        for (std::size_t at; (at = rest.find(piece)) != WString::npos;)
            rest.erase(at, piece.size());
    }
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(nWant, text.size());
}

TEST(ProgrammerShutdown, DestructorReturnsWhileTheTimerThreadWaitsForADeadGuiThread)
{
    // The timer thread is blocked in a log append to a GUI thread that no longer
    // runs its queue; destroying the programmer must release it, not deadlock.
    CGuiThread gui;
    CLogTextModel log(gui);
    auto pProg = std::make_unique<CProgrammer>();
    pProg->SetLogWnd(&log);
    CProgrammerProbe::SetPortOpen(*pProg, 1);
    pProg->Command(PROG_CMD_GET_VERSION, u"");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (pProg->GetState() != PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The reply's "v" makes the next step log: it blocks in the hand-off.
    CProgrammerProbe::SetRxBuffer(*pProg, u"v");
    CProgrammerProbe::SetFlags(*pProg, 0, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CProgrammerProbe::SetPortOpen(*pProg, 0);
    const auto start = std::chrono::steady_clock::now();
    pProg.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(log.Text().empty());  // the released append never ran
}

}  // namespace
