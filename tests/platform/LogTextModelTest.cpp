/*
 * Checks a text model with a selection, in which positions are character indexes and lines end
 * with CR LF. The tests set a whole text, move the selection and read back counts, lengths and
 * positions. Edits go through the selection: SetSel picks the range, ReplaceSel puts text in its
 * place and leaves the caret after it, so a test's steps depend on their order.
 */
#include <gtest/gtest.h>

#include "GuiThread.h"
#include "LogTextModel.h"

class LogTextModelTest : public ::testing::Test {
protected:
    // Declared before the model, which is built with a reference to it; members are built in this
    // order and destroyed in reverse.
    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
};

TEST_F(LogTextModelTest, CountsLinesByCrLf)
{
    struct Case {
        const char16_t* text;
        int lines;
    };
    const Case cases[] = {
        {u"", 1}, {u"abc", 1}, {u"abc\r\n", 2}, {u"\r\n\r\n", 3},
        {u"a\nb\rc", 1},  // lone LF and CR do not end a line
        {u"a\r\nb\r\nc", 3},
    };
    for (const Case& c : cases) {
        m_log.SetText(c.text);
        // The count is the number of CR LF pairs plus one, so an empty text has 1 line and two
        // bare pairs give 3.
        EXPECT_EQ(m_log.GetLineCount(), c.lines) << "text: " << ToUtf8(c.text);
    }
}

TEST_F(LogTextModelTest, LineLengthOfTheLineHoldingTheIndex)
{
    // Indexes 0-2 hold "abc", 3-4 its CR LF, 5-6 the pair that ends the empty line, and 7-11
    // "hello". Index 12 is the end, and 99 lies past it but still counts as the last line.
    m_log.SetText(u"abc\r\n\r\nhello");
    struct Case {
        int index;
        int length;
    };
    const Case cases[] = {
        {0, 3}, {2, 3}, {3, 3}, {4, 3},  // CR and LF belong to the line they end
        {5, 0},                          // the empty second line
        {7, 5}, {12, 5}, {99, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_log.LineLength(c.index), c.length) << "index " << c.index;

    m_log.SetText(u"");
    EXPECT_EQ(m_log.LineLength(0), 0);
}

TEST_F(LogTextModelTest, SelectionRules)
{
    m_log.SetText(u"0123456789");
    // Values that GetSel would not return, so a call that leaves them unwritten fails the test.
    int start = -5, end = -5;
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 10);  // appends go to the end
    EXPECT_EQ(end, 10);

    m_log.SetSel(2, 5);
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);

    m_log.SetSel(-1, -1);  // removes the selection, caret stays at its end
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 5);

    m_log.SetSel(7, 3);  // kept ordered
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 7);

    m_log.SetSel(40, 50);  // beyond the end falls to the end
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 10);

    m_log.SetSel(0, -1);  // to the end
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
}

TEST_F(LogTextModelTest, ReplaceSelInsertsAndLeavesCaretAfterText)
{
    std::vector<WString> seen;
    m_log.SetOnReplace([&](const WString& text) { seen.push_back(text); });
    m_log.SetText(u"first\r\nsecond");

    // Dropping the first line, as the log cap does.
    m_log.SetSel(0, m_log.LineLength(0) + 2);
    m_log.ReplaceSel(u"");
    EXPECT_EQ(m_log.Text(), u"second");

    // The caret already stands at 0 after the removal, so the X goes in at the front.
    m_log.SetSel(-1, -1);
    m_log.ReplaceSel(u"X");
    EXPECT_EQ(m_log.Text(), u"Xsecond");
    int start = 0, end = 0;
    m_log.GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 1);

    // Both positions fall to the end, 7 in "Xsecond", which makes the replacement an append.
    m_log.SetSel(100, 100);
    m_log.ReplaceSel(u"\r\nend");
    EXPECT_EQ(m_log.Text(), u"Xsecond\r\nend");
    EXPECT_EQ(m_log.GetLineCount(), 2);

    // The callback gets the inserted text, even an empty one. SetText, called after the callback
    // was set, is not reported.
    EXPECT_EQ(seen, (std::vector<WString>{u"", u"X", u"\r\nend"}));
}

TEST_F(LogTextModelTest, RedrawAndScrollAreRecorded)
{
    EXPECT_TRUE(m_log.IsRedrawOn());
    m_log.SetRedraw(false);
    EXPECT_FALSE(m_log.IsRedrawOn());
    m_log.SetRedraw(true);
    m_log.ScrollCaret();
    m_log.ScrollCaret();
    EXPECT_EQ(m_log.ScrollCount(), 2);
    // Compares addresses: the model refers to the fixture's own object, not to a copy.
    EXPECT_EQ(&m_log.Gui(), &m_gui);
}
