// The dialog under text that never stops: a board application or a wrong
// device printing lines (LF-only or CR LF) at line speed, or as fast as a
// pseudo-terminal goes. The dialog must stay responsive, its log within its
// lines at every moment, and the end of the dialog prompt at any moment.
#include <chrono>
#include <memory>
#include <random>

#include <QPushButton>

#include "AppTestKit.h"
#include "LogLimits.h"
#include "LoopGapProbe.h"
#include "QtMainDlg.h"
#include "PtyFlood.h"
#include "QtText.h"
#include "RefreshTicks.h"

namespace {

using std::chrono::milliseconds;

// What a board application prints: LF-only lines, no CR anywhere.
const std::string APP_TEXT = "app: t=000123 temp=23.4C state=RUN adc=[0511 0512 0498 0503]\n";
// The same as a board prints it for a terminal: each line a line of the log.
const std::string APP_LINES = "app: t=000123 temp=23.4C state=RUN adc=[0511 0512 0498 0503]\r\n";
constexpr std::size_t LINE_SPEED = 11520;  // 115200 baud, 10 bits a byte

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The longest line of the log and its line count, as the log append sees them.
struct SLogShape {
    int nLongest = 0;
    int nLines = 0;
};
SLogShape Shape(CQtMainDlg& dlg)
{
    SLogShape shape;
    const WString text = dlg.LogControl().Text();
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nEnd = text.find(u"\r\n", nStart);
        const std::size_t nLen = (nEnd == WString::npos ? text.size() : nEnd) - nStart;
        shape.nLongest = std::max(shape.nLongest, static_cast<int>(nLen));
        ++shape.nLines;
        if (nEnd == WString::npos)
            return shape;
        nStart = nEnd + 2;
    }
}

// One of the three ways an operator ends the dialog.
enum class EEnd { EXIT, ESCAPE, CLOSE_BOX };
void End(CQtMainDlg& dlg, EEnd eEnd)
{
    switch (eEnd) {
    case EEnd::EXIT: Control<QPushButton>(dlg, "IDOK")->click(); break;
    case EEnd::ESCAPE: QTest::keyClick(Control(dlg, "IDC_EDIT_STATUS"), Qt::Key_Escape); break;
    case EEnd::CLOSE_BOX: dlg.close(); break;
    }
}

}  // namespace

class FloodTest : public QObject {
    Q_OBJECT

private slots:
    void init() { g_bClosing = 0; }

    void DialogStaysResponsiveUnderText();
    void EndAtRandomMomentsOfAFlood();
};

void FloodTest::DialogStaysResponsiveUnderText()
{
    struct SCase {
        const char* name;
        const std::string& text;
        std::size_t nBytesPerSecond;  // 0: as fast as the line goes
        milliseconds duration;
        EEnd eEnd;
    };
    const SCase cases[] = {
        {"LF-only text at line speed, then Escape", APP_TEXT, LINE_SPEED, milliseconds(10000), EEnd::ESCAPE},
        {"an unpaced flood, then the close box", APP_TEXT, 0, milliseconds(4000), EEnd::CLOSE_BOX},
        {"CR LF lines unpaced, then Exit", APP_LINES, 0, milliseconds(3000), EEnd::EXIT},
        {"CR LF lines at line speed, then Escape", APP_LINES, LINE_SPEED, milliseconds(5000), EEnd::ESCAPE},
    };
    for (const SCase& c : cases) {
        g_bClosing = 0;
        CPtyFlood flood;
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, flood.QPath(), BinDir() + QStringLiteral("/quorvane"));
        CQtMainDlg& dlg = *pDlg;
        CRefreshTicks ticks(dlg);
        dlg.show();
        QVERIFY2(dlg.Dlg().IsPortOpened(), c.name);

        CLoopGapProbe probe;
        probe.Start();
        // The log's lines as the widget holds them, looked at all along.
        int nMostLines = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &dlg,
                         [&] { nMostLines = std::max(nMostLines, dlg.LogControl().GetLineCount()); });
        sampler.start(20);
        // The flood goes on past the end of the dialog.
        flood.Start(c.text, c.nBytesPerSecond, c.duration + milliseconds(5000));
        QTest::qWait(static_cast<int>(c.duration.count()));
        sampler.stop();

        const SLogShape shape = Shape(dlg);
        qInfo("%s: %zu bytes sent, longest loop gap %lld ms, longest refresh interval %lld ms (%d ticks), "
              "log %d lines (at most %d), longest %d",
              c.name, flood.BytesWritten(), probe.LongestMs(), ticks.LongestIntervalMs(), ticks.Ticks(),
              shape.nLines, nMostLines, shape.nLongest);
        QVERIFY2(probe.LongestMs() < 200, c.name);
        QVERIFY2(ticks.LongestIntervalMs() < 250 + 200, c.name);
        QVERIFY2(shape.nLongest <= LOG_LINE_LIMIT + 1, c.name);
        // 500 whole lines and the one being written, at every moment.
        QVERIFY2(shape.nLines <= LOG_LINE_CAP + 1, c.name);
        QVERIFY2(nMostLines <= LOG_LINE_CAP + 1, c.name);
        QCOMPARE(dlg.LogControl().GetLineCount(), shape.nLines);
        // The text got through and stands at the end of the log.
        QVERIFY2(LogText(dlg).contains(QStringLiteral("state=RUN")), c.name);

        const auto start = std::chrono::steady_clock::now();
        End(dlg, c.eEnd);
        QVERIFY2(!dlg.isVisible(), c.name);
        pDlg.reset();
        const long long ms = MsSince(start);
        qInfo("%s: ended and destroyed in %lld ms", c.name, ms);
        QVERIFY2(ms < 1000, c.name);
    }
}

void FloodTest::EndAtRandomMomentsOfAFlood()
{
    std::mt19937 random(20240611);
    for (int n = 0; n < 9; ++n) {
        g_bClosing = 0;
        const int nAt = std::uniform_int_distribution<int>(0, 1500)(random);
        const EEnd eEnd = static_cast<EEnd>(n % 3);
        const std::size_t nRate = n % 2 == 0 ? LINE_SPEED : 0;
        CPtyFlood flood;
        flood.Start(APP_TEXT, nRate, milliseconds(10000));
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, flood.QPath(), BinDir() + QStringLiteral("/quorvane"));
        CQtMainDlg& dlg = *pDlg;
        // Measured from the moment the end was due: a dialog that is stuck
        // handles the operator's end late, and that counts.
        const auto endAt = std::chrono::steady_clock::now() + milliseconds(nAt);
        QTimer::singleShot(nAt, &dlg, [&] { End(dlg, eEnd); });
        // Bounds the run should the end be lost.
        QTimer::singleShot(nAt + 5000, &dlg, [&dlg] { dlg.done(-1); });
        dlg.DoModal();
        pDlg.reset();
        const long long ms = MsSince(endAt);
        qInfo("run %d: %s at %d ms (%s): ended and destroyed in %lld ms", n, nRate ? "paced" : "unpaced", nAt,
              eEnd == EEnd::EXIT ? "Exit" : eEnd == EEnd::ESCAPE ? "Escape" : "close box", ms);
        QVERIFY2(ms < 1000, qPrintable(QString::number(n)));
    }
}

QV_APP_TEST_MAIN(FloodTest)
#include "FloodTest.moc"
