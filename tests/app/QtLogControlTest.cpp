// The Qt log control against the plain-text model: the same operations must
// give the same text, selection, line count and line lengths.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "AppTestKit.h"
#include "LogLimits.h"
#include "LogTextModel.h"
#include "QtLogControl.h"
#include "QtText.h"

namespace {

// One step for a log control: bReplace true means ReplaceSel with text, false means SetSel with
// the two positions. The fields of the other kind hold 0 or null and are not read. The steps here
// point text at string literals, so nothing is owned.
struct SOp {
    bool bReplace;
    int nStart;
    int nEnd;
    const char16_t* text;
};

SOp R(const char16_t* text) { return {true, 0, 0, text}; }
SOp S(int nStart, int nEnd) { return {false, nStart, nEnd, nullptr}; }

// Spells out CR and LF, which would otherwise break up a failure message or vanish in it.
QString Show(const WString& text)
{
    QString out;
    for (char16_t c : text)
        out += c == u'\r' ? QStringLiteral("<CR>") : c == u'\n' ? QStringLiteral("<LF>") : QString(QChar(c));
    return out;
}

// Compares everything the log append can ask; empty when they agree.
QString Difference(CLogTextModel& model, CQtLogControl& qt)
{
    // Text comes first: once it is equal, one length serves for both controls in the walk over the
    // line lengths below.
    if (model.Text() != qt.Text())
        return QStringLiteral("text '%1' vs '%2'").arg(Show(model.Text()), Show(qt.Text()));
    int nModelStart = 0, nModelEnd = 0, nQtStart = 0, nQtEnd = 0;
    model.GetSel(nModelStart, nModelEnd);
    qt.GetSel(nQtStart, nQtEnd);
    if (nModelStart != nQtStart || nModelEnd != nQtEnd)
        return QStringLiteral("selection %1..%2 vs %3..%4").arg(nModelStart).arg(nModelEnd).arg(nQtStart).arg(nQtEnd);
    if (model.GetLineCount() != qt.GetLineCount())
        return QStringLiteral("lines %1 vs %2").arg(model.GetLineCount()).arg(qt.GetLineCount());
    const int nLen = static_cast<int>(model.Text().size());
    // Asks one position before the text and one past its end as well; an empty text is still asked
    // at -1, 0 and 1.
    for (int i = -1; i <= nLen + 1; ++i) {
        if (model.LineLength(i) != qt.LineLength(i))
            return QStringLiteral("line length at %1: %2 vs %3").arg(i).arg(model.LineLength(i)).arg(qt.LineLength(i));
    }
    return QString();
}

// Both controls as log windows of a programmer each, fed the same appends.
struct SLogPair {
    // The order matters: the controls are built from gui and edit, so these stand first; the
    // programmers are given pointers to the controls, so they stand last and are destroyed first.
    CGuiThread gui;
    CLogTextModel model{gui};
    QPlainTextEdit edit;
    CQtLogControl qt{gui, &edit};
    CProgrammer progModel;
    CProgrammer progQt;

    SLogPair()
    {
        progModel.SetLogWnd(&model);
        progQt.SetLogWnd(&qt);
    }
    void Append(const WString& text)
    {
        progModel.LogAppend(text);
        progQt.LogAppend(text);
    }
};

void Apply(CLogControl& log, const SOp& op)
{
    if (op.bReplace)
        log.ReplaceSel(op.text);
    else
        log.SetSel(op.nStart, op.nEnd);
}

}  // namespace

// The scripted and the random test compare the two controls after every operation, the two
// log-append tests only after the last append. The caret test has no model beside it: its expected
// positions and texts are written out.
class QtLogControlTest : public QObject {
    Q_OBJECT

private slots:
    void SameResultsAsThePlainTextModel();
    void RandomSequencesOverLineBreaks();
    void OperatorCaretAndSelectionAreLogPositions();
    void LogAppendCapAsWithThePlainTextModel();
    void LineLimitAsWithThePlainTextModel();
};

void QtLogControlTest::SameResultsAsThePlainTextModel()
{
    struct SCase {
        const char* name;
        std::vector<SOp> ops;
    };
    // Positions count CR and LF separately. In "ab CR LF cd" the CR is at 2 and the LF at 3, so
    // S(3, 3) is the caret between them, and X gives "ab CR X LF cd" with no pair left. With a
    // second pair and "ef" behind it, S(1, 7) stops before the LF at 7 and Z gives "a Z LF ef",
    // while S(3, 9) takes the first LF up to the e and leaves "ab CR f".
    const SCase cases[] = {
        {"appends grow CR LF lines", {R(u"abc\r\n"), R(u"def"), R(u"\r\n"), R(u"")}},
        {"a pair split over two appends is one line break", {R(u"abc\r"), R(u"\ndef")}},
        {"lone CR and LF are characters of their line", {R(u"a\nb\rc"), R(u"\n\r")}},
        {"a lone CR before a pair", {R(u"a\r"), R(u"\r\nb")}},
        {"LF, then a pair", {R(u"\n\r\n")}},
        {"inserting between CR and LF splits the pair", {R(u"ab\r\ncd"), S(3, 3), R(u"X")}},
        {"caret between CR and LF survives removing the selection",
         {R(u"ab\r\ncd"), S(3, 3), S(-1, -1), R(u"Y")}},
        {"a selection that ends between CR and LF", {R(u"ab\r\ncd\r\nef"), S(1, 7), R(u"Z")}},
        {"a selection that starts between CR and LF", {R(u"ab\r\ncd\r\nef"), S(3, 9), R(u"")}},
        {"deleting what stands between CR and LF joins them", {R(u"a\rX\nb"), S(2, 3), R(u"")}},
        {"first line removed as the log cap does it",
         {R(u"l1\r\nl2\r\nl3"), S(0, 4), R(u""), S(10, 10), R(u"+")}},
        {"an empty first line is two characters", {R(u"\r\nabc"), S(0, 2), R(u"")}},
        {"out-of-range and reversed selections",
         {R(u"0123\r\n5678"), S(-5, 100), S(7, 3), S(40, 50), S(0, -1), R(u"all")}},
        {"replacing across lines, the pair completed later", {R(u"l1\r\nl2\r\nl3"), S(1, 7), R(u"Z\r"), R(u"\n")}},
        {"breaks only", {R(u"\r\n\r\n\r\n"), S(2, 2), R(u"\r"), R(u"\n")}},
        {"removing the selection keeps the caret at its end", {R(u"0123456789"), S(2, 5), S(-1, -1), R(u"_")}},
    };
    for (const SCase& c : cases) {
        CGuiThread gui;
        CLogTextModel model(gui);
        QPlainTextEdit edit;
        CQtLogControl qt(gui, &edit);
        // Comparing after each step makes the message name the first one at which the two part,
        // counted from 1; a later step could cover the difference up.
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            Apply(model, c.ops[i]);
            Apply(qt, c.ops[i]);
            const QString strDiff = Difference(model, qt);
            QVERIFY2(strDiff.isEmpty(), qPrintable(QStringLiteral("%1, after operation %2: %3")
                                                       .arg(QLatin1String(c.name))
                                                       .arg(i + 1)
                                                       .arg(strDiff)));
        }
    }
}

void QtLogControlTest::RandomSequencesOverLineBreaks()
{
    // Texts made of CR, LF and one letter meet every way a pair can form,
    // split and join; positions land between CR and LF often.
    std::mt19937 rng(7);
    const char16_t alphabet[] = {u'\r', u'\n', u'a'};
    // One generator feeds all the runs. The standard fixes the sequence of mt19937 for a given
    // seed, and no library distribution is used, so a failure comes back with the same trace. The
    // trace starts afresh with each run's empty controls and is enough to replay it.
    for (int nRun = 0; nRun < 20; ++nRun) {
        CGuiThread gui;
        CLogTextModel model(gui);
        QPlainTextEdit edit;
        CQtLogControl qt(gui, &edit);
        QString strTrace;
        for (int nOp = 0; nOp < 150; ++nOp) {
            const int nLen = static_cast<int>(model.Text().size());
            if (rng() % 2 == 0) {
                WString text;
                // Zero to three characters; the empty text is wanted too, as it removes a
                // selection without putting anything in its place.
                for (unsigned n = rng() % 4; n > 0; --n)
                    text += alphabet[rng() % 3];
                model.ReplaceSel(text);
                qt.ReplaceSel(text);
                strTrace += QStringLiteral(" R(%1)").arg(Show(text));
            } else {
                // Gives -1 to nLen + 1, so for 4 characters -1 to 5. The cast comes before the
                // subtraction, or a drawn 0 would wrap round instead of becoming -1. The two ends
                // are drawn apart, so reversed selections occur as well.
                const int a = static_cast<int>(rng() % (nLen + 3)) - 1;
                const int b = static_cast<int>(rng() % (nLen + 3)) - 1;
                model.SetSel(a, b);
                qt.SetSel(a, b);
                strTrace += QStringLiteral(" S(%1,%2)").arg(a).arg(b);
            }
            const QString strDiff = Difference(model, qt);
            QVERIFY2(strDiff.isEmpty(), qPrintable(strDiff + QStringLiteral(" after") + strTrace));
        }
    }
}

void QtLogControlTest::OperatorCaretAndSelectionAreLogPositions()
{
    CGuiThread gui;
    QPlainTextEdit edit;
    CQtLogControl qt(gui, &edit);
    qt.ReplaceSel(u"first\r\nsecond\r\nthird");

    // The operator selects "eco" in the second line, in the widget's own terms.
    QTextCursor cursor = edit.textCursor();
    const int nLine2 = edit.document()->findBlockByNumber(1).position();
    cursor.setPosition(nLine2 + 4);
    // Selected backwards: the widget's anchor is at 10 and its cursor at 7. GetSel must still give
    // the smaller position first, 8 and 11 in the log's count.
    cursor.setPosition(nLine2 + 1, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);

    int nStart = 0, nEnd = 0;
    qt.GetSel(nStart, nEnd);
    QCOMPARE(nStart, 8);  // "first" CR LF "s": one more per line break than the widget counts
    QCOMPARE(nEnd, 11);
    // The length is that of the whole line around the position, the six letters of "second", not
    // what follows position 8.
    QCOMPARE(qt.LineLength(nStart), 6);

    // A log line goes where the operator left the caret.
    qt.SetSel(-1, -1);
    // Dropping the selection leaves the caret at its end, 11, though the widget's cursor stood at
    // its start; so the text goes in after "seco".
    qt.ReplaceSel(u"[x]");
    QCOMPARE(ToQString(qt.Text()), QStringLiteral("first\r\nseco[x]nd\r\nthird"));

    // A caret left between CR and LF by the log gives way to the operator's.
    qt.SetSel(5 + 1, 5 + 1);
    qt.GetSel(nStart, nEnd);
    QCOMPARE(nStart, 6);
    cursor = edit.textCursor();
    cursor.setPosition(2);
    edit.setTextCursor(cursor);
    qt.GetSel(nStart, nEnd);
    QCOMPARE(nStart, 2);
    QCOMPARE(nEnd, 2);
    // So does one the operator's typing has moved away from and back to.
    qt.SetSel(6, 6);
    QTest::keyClicks(&edit, QStringLiteral("Z"));
    cursor = edit.textCursor();
    // The Z went in at widget position 5, before the line break, and the caret now returns to that
    // same 5. Comparing positions alone would not show that it had moved, yet the 6 set by the log
    // must no longer be reported.
    cursor.setPosition(5);
    edit.setTextCursor(cursor);
    qt.GetSel(nStart, nEnd);
    QCOMPARE(nStart, 5);
    qt.ReplaceSel(u"!");
    QCOMPARE(ToQString(qt.Text()), QStringLiteral("first!Z\r\nseco[x]nd\r\nthird"));
}

void QtLogControlTest::LogAppendCapAsWithThePlainTextModel()
{
    SLogPair logs;
    CLogTextModel& model = logs.model;
    CQtLogControl& qt = logs.qt;

    std::vector<WString> texts;
    // More lines than the 502 allowed below, so first lines must already be removed during this
    // loop, before the burst arrives.
    for (int i = 0; i < 520; ++i)
        texts.push_back(ToWString(QStringLiteral("line %1\r\n").arg(i)));
    texts.push_back(u"burst a\r\nburst b\r\nburst c\r\nburst d\r");  // raises the count past 501
    texts.push_back(u"\n");                                            // completes the split pair
    texts.push_back(u"");                                              // still runs the cap
    for (int i = 0; i < 6; ++i)
        texts.push_back(u"Prompt.");
    for (const WString& text : texts)
        logs.Append(text);
    QCOMPARE(qt.GetLineCount(), model.GetLineCount());
    QVERIFY(qt.GetLineCount() <= 502);
    QVERIFY(qt.Text() == model.Text());
    // The widget's own blocks must match too: a lone CR or LF that had become a block of its own
    // would show here.
    QCOMPARE(logs.edit.document()->blockCount(), model.GetLineCount());
}

void QtLogControlTest::LineLimitAsWithThePlainTextModel()
{
    const WString strX(LOG_LINE_LIMIT, u'x');
    auto repeat = [](const WString& piece, int n) {
        WString out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    struct SCase {
        const char* name;
        WString typed;               // the operator's text, there before the appends
        std::vector<WString> texts;  // appended in turn, in the receive path's 100-character pieces
        const char16_t* tail;        // how the log must end, when given
    };
    // Only a CR LF pair ends a line, so the thousands of lone LFs or CRs all count towards the
    // limit. In the lone CR case the CR stays with its full line and a new pair goes in before the
    // y, hence CR CR LF in the expected end.
    const SCase cases[] = {
        {"LF-only lines", u"", {repeat(WString(99, u'a') + u"\n", 40)}, nullptr},
        {"LFs only", u"", {repeat(u"\n", 3000)}, nullptr},
        {"CRs only", u"", {repeat(u"\r", 3000)}, nullptr},
        {"a line of exactly the limit, its CR LF in the same text", u"", {strX + u"\r\n", u"next"}, u"x\r\nnext"},
        {"... and split over two texts", u"", {strX + u"\r", u"\nnext"}, u"x\r\nnext"},
        {"one character past the limit goes on in a new line", u"", {strX, u"y"}, u"x\r\ny"},
        {"a lone CR after the limit stays, what follows goes on", u"", {strX + u"\r", u"y"}, u"x\r\r\ny"},
        {"after a line that the operator typed too long", strX + strX, {u"z"}, u"x\r\nz"},
    };
    for (const SCase& c : cases) {
        SLogPair logs;
        CLogTextModel& model = logs.model;
        // The typed text goes straight into the controls, past LogAppend, so no limit is applied
        // to it and it can stand there as a line of twice the limit.
        logs.model.SetText(c.typed);
        logs.qt.ReplaceSel(c.typed);
        WString strAppended;
        for (const WString& text : c.texts) {
            // Each text is cut up on its own, so its last piece may be shorter and the next text
            // begins a new append. That is how a CR and its LF come to arrive in separate appends.
            for (std::size_t at = 0; at < text.size(); at += 100)
                logs.Append(text.substr(at, 100));
            strAppended += text;
        }
        const QString strDiff = Difference(model, logs.qt);
        QVERIFY2(strDiff.isEmpty(), qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + strDiff));

        // No appended line past the limit and a CR.
        const WString& text = model.Text();
        // Measuring starts behind the first pair at or after the typed text, because the line that
        // holds the typed text may be too long already. Without such a pair the start is the end
        // of the text, and the loop checks one length of 0 and stops.
        const std::size_t nFirst = text.find(u"\r\n", c.typed.size());
        for (std::size_t nStart = nFirst == WString::npos ? text.size() : nFirst + 2;;) {
            const std::size_t nEnd = text.find(u"\r\n", nStart);
            const std::size_t nLen = (nEnd == WString::npos ? text.size() : nEnd) - nStart;
            // A full line followed by CR CR LF measures the limit plus 1: the search finds the
            // pair at the second CR, and the first counts as part of the line.
            QVERIFY2(nLen <= static_cast<std::size_t>(LOG_LINE_LIMIT) + 1, c.name);
            if (nEnd == WString::npos)
                break;
            nStart = nEnd + 2;
        }
        // Nothing lost or changed: only line breaks came in.
        auto withoutBreaks = [](WString str) {
            // Breaks are taken out on both sides, so this compares the other characters and their
            // order. For the cases of only LFs or only CRs both sides are empty, and the
            // comparison with the model has to find a loss.
            str.erase(std::remove_if(str.begin(), str.end(), [](char16_t ch) { return ch == u'\r' || ch == u'\n'; }),
                      str.end());
            return str;
        };
        QVERIFY2(withoutBreaks(text) == withoutBreaks(c.typed + strAppended), c.name);
        if (c.tail) {
            const WString strTail(c.tail);
            // The size is checked first: the sizes are unsigned, and for a log shorter than the
            // tail the subtraction would wrap to a huge position.
            QVERIFY2(text.size() >= strTail.size() && text.compare(text.size() - strTail.size(), strTail.size(), strTail) == 0,
                     qPrintable(QLatin1String(c.name) + QStringLiteral(": ...") + Show(text.substr(text.size() - 12))));
        }
    }
}

QV_APP_TEST_MAIN(QtLogControlTest)
#include "QtLogControlTest.moc"
