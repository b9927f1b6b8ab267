// The Qt dialog as a view: the template's widgets and layout, the log widget
// under the operator's clicks, Qt's file chooser, the keys that end the
// dialog, and the command line. The rules it shows are DialogRulesTest's,
// which runs against this dialog too.
#include <memory>
#include <thread>

#include <unistd.h>

#include <fstream>

#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "AppTestKit.h"
#include "AppOptions.h"
#include "QtDialogTemplate.h"
#include "QtMainDlg.h"
#include "QtText.h"

namespace {

// A device path that cannot be opened, for the tests that need the dialog but no board behind it.
constexpr const char* NO_PORT = "/nonexistent/ttyQV";

}  // namespace

// Drives the real widgets with synthetic clicks and keys and compares what they show with fixed
// expectations. The tests of the dialog build their own instance, on a missing port or on a
// pseudo-terminal whose other end plays the board; the command-line test calls the parser alone.
// Where a call blocks in an event loop of its own, as a modal dialog does, a timer started
// beforehand acts as the operator from inside that loop.
class MainDlgTest : public QObject {
    Q_OBJECT

private:
    // Uses show() and not DoModal(), so the call returns with the dialog up and the test runs the
    // event loop itself. The caller owns the dialog, and dropping the pointer destroys it.
    std::unique_ptr<CQtMainDlg> Open(const QString& strPort, const QString& strExe = QStringLiteral("/opt/Tools/quorvane"))
    {
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, strPort, strExe);
        pDlg->show();
        return pDlg;
    }

private slots:
    // Qt Test calls this before each test function. The flag is global and is left at 1 by a
    // dialog that has ended, so the next one must not start with it.
    void init() { g_bClosing = 0; }

    void TemplateControlsKindsCaptionsAndLayout();
    void OutputGoesToTheEndAfterAClickInTheLog();
    void BrowseButtonsOpenQtsChooserInTheFieldsFolder();
    void KeysAndCloseBoxEndTheDialog();
    void CommandLineOptions();
};

void MainDlgTest::TemplateControlsKindsCaptionsAndLayout()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CQtMainDlg& dlg = *pDlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Velmora - Quorvane Tool - V1.1.4"));
    // QFontInfo tells the font really in use, not the one asked for, so a machine without this
    // font fails here and not in the geometry checks below.
    QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("Liberation Mono"));

    enum EKind { BUTTON, EDIT, READONLY, LOG, BAR };
    struct SItem {
        const char* name;
        EKind kind;
        const char* caption;
        int x, y, cx, cy;
    };
    // Template order, which is the tab order.
    const SItem items[] = {
        {"IDOK", BUTTON, "Exit", 354, 6, 50, 18},
        {"IDC_BTN_UNITNR", BUTTON, "UnitNr", 7, 4, 50, 18},
        {"IDC_EDIT_UNITNR", READONLY, "", 59, 7, 30, 14},
        {"IDC_BTN_RESET_CONNECT", BUTTON, "Reset + Con", 97, 4, 50, 18},
        {"IDC_BTN_CONNECT", BUTTON, "Connect", 152, 4, 50, 18},
        {"IDC_BTN_GET_VERSION", BUTTON, "Get Version", 207, 4, 50, 18},
        {"IDC_BTN_START_APPL", BUTTON, "Start Appl.", 262, 4, 50, 18},
        {"IDC_BTN_EEPROM", BUTTON, "Eeprom", 7, 26, 50, 18},
        {"IDC_EDIT_EEPROM_FILE", EDIT, "", 59, 29, 320, 14},
        {"IDC_BTN_BROWSE_EEPROM", BUTTON, "...", 383, 26, 21, 18},
        {"IDC_BTN_DOWNLOAD", BUTTON, "Download", 7, 48, 50, 18},
        {"IDC_EDIT_FLASH_FILE", EDIT, "", 59, 51, 320, 14},
        {"IDC_BTN_BROWSE_FLASH", BUTTON, "...", 383, 48, 21, 18},
        {"IDC_EDIT_LOG", LOG, "", 7, 69, 397, 140},
        {"IDC_PROGRESS", BAR, "", 7, 212, 397, 14},
        {"IDC_EDIT_ACTION", READONLY, "", 7, 228, 155, 14},
        {"IDC_EDIT_STATUS", READONLY, "", 163, 228, 210, 14},
        {"IDC_EDIT_PERCENT", READONLY, "", 374, 228, 30, 14},
    };
    const QFontMetrics metrics(dlg.font());
    QCOMPARE(dlg.size(), DialogUnitsToPixels(QRect(0, 0, 411, 247), metrics).size());
    // The width worked out by hand, as a check on DialogUnitsToPixels itself: a horizontal dialog
    // unit is a quarter of the average character width, and the + 2 rounds to nearest. At 6 pixels
    // a character, 411 units give (2466 + 2) / 4 = 617. The test for a width above 0 keeps a font
    // without metrics from passing as 0 == 0.
    QVERIFY(metrics.averageCharWidth() > 0 && dlg.width() == (411 * metrics.averageCharWidth() + 2) / 4);

    std::vector<QWidget*> widgets;
    for (const SItem& item : items) {
        QWidget* pWidget = Control(dlg, item.name);
        // Kept in template order, which the overlap and tab order checks below rely on.
        widgets.push_back(pWidget);
        const QByteArray name(item.name);
        QVERIFY2(pWidget->isVisible(), name);
        QCOMPARE(pWidget->geometry(), DialogUnitsToPixels(QRect(item.x, item.y, item.cx, item.cy), metrics));
        switch (item.kind) {
        case BUTTON: {
            auto* pButton = qobject_cast<QPushButton*>(pWidget);
            QVERIFY2(pButton, name);
            QCOMPARE(pButton->text(), QString::fromLatin1(item.caption));
            QCOMPARE(pButton->isDefault(), name == "IDOK");
            // In a QDialog an auto-default button becomes the default while it has the focus and
            // would take Enter away from Exit.
            QVERIFY2(!pButton->autoDefault(), name);
            break;
        }
        case EDIT:
        case READONLY: {
            auto* pEdit = qobject_cast<QLineEdit*>(pWidget);
            QVERIFY2(pEdit, name);
            QCOMPARE(pEdit->isReadOnly(), item.kind == READONLY);
            QVERIFY(pEdit->hasFrame());
            break;
        }
        case LOG: {
            auto* pLog = qobject_cast<QPlainTextEdit*>(pWidget);
            QVERIFY(pLog);
            QVERIFY(!pLog->isReadOnly());
            QCOMPARE(pLog->lineWrapMode(), QPlainTextEdit::NoWrap);
            QCOMPARE(pLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(pLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            break;
        }
        case BAR: {
            auto* pBar = qobject_cast<QProgressBar*>(pWidget);
            QVERIFY(pBar);
            QCOMPARE(pBar->minimum(), 0);
            QCOMPARE(pBar->maximum(), 100);
            // Without this the bar would be a stop in the tab order, which the walk along the
            // focus chain below rules out.
            QCOMPARE(pBar->focusPolicy(), Qt::NoFocus);
            break;
        }
        }
    }
    // Each pair is compared once, as j starts past i: 18 controls make 153 pairs. Rounding units
    // to pixels could make neighbours touch, for example the action field, which ends at unit 162,
    // and the status field, which starts at 163.
    for (std::size_t i = 0; i < widgets.size(); ++i)
        for (std::size_t j = i + 1; j < widgets.size(); ++j)
            QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                     qPrintable(QStringLiteral("%1 overlaps %2").arg(widgets[i]->objectName(), widgets[j]->objectName())));

    // Tab order: the focus chain visits the controls in template order, the bar excluded.
    std::vector<QWidget*> expected;
    for (QWidget* pWidget : widgets)
        if (pWidget->objectName() != QLatin1String("IDC_PROGRESS"))
            expected.push_back(pWidget);
    std::vector<QWidget*> chain;
    QWidget* pNext = widgets.front();
    // Qt's focus chain is a ring that also holds the dialog and the inner widgets of its controls,
    // such as the log's viewport. Just direct children that take Tab count. The walk starts at
    // Exit and ends on coming back to it; the limit of 50 stops it should the ring not lead back
    // there.
    do {
        if (pNext->parentWidget() == &dlg && pNext->focusPolicy() & Qt::TabFocus)
            chain.push_back(pNext);
        pNext = pNext->nextInFocusChain();
    } while (pNext != widgets.front() && chain.size() < 50);
    QCOMPARE(chain.size(), expected.size());
    for (std::size_t i = 0; i < chain.size(); ++i)
        QCOMPARE(chain[i]->objectName(), expected[i]->objectName());
}

void MainDlgTest::OutputGoesToTheEndAfterAClickInTheLog()
{
    // The test writes at one end as the board, and the dialog opens the other end as its port.
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CQtMainDlg& dlg = *pDlg;
    auto* pEdit = Control<QPlainTextEdit>(dlg, "IDC_EDIT_LOG");
    std::string strLines;
    for (int i = 0; i < 40; ++i)
        strLines += "board line " + std::to_string(i) + "\r\n";
    peer.Write(strLines);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("board line 39\r\n")), 3000);

    // The operator clicks into a line in the middle of the view.
    const QRect view = pEdit->viewport()->rect();
    // The click goes to the viewport, since that is the widget in a QPlainTextEdit that receives
    // the mouse.
    QTest::mouseClick(pEdit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(view.width() / 3, view.height() / 2));
    // A position counted from the start of the text. It can be compared later because this test's
    // few dozen lines stay far below the log's line cap, so nothing is cut off at the top.
    const int nClickedAt = pEdit->textCursor().position();
    const QString strClickedLine = pEdit->textCursor().block().text();
    // A block after the clicked one proves that the caret is not at the end already; there, output
    // inserted at the caret would look right by accident.
    QVERIFY2(pEdit->textCursor().block().next().isValid(), "the click did not land in an old line");

    // Output from the board, from the GUI thread and from the timer thread.
    peer.Write("after the click\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("after the click\r\n")), 3000);
    QTest::mouseClick(Control(dlg, "IDC_BTN_CONNECT"), Qt::LeftButton);
    // The append comes from a thread other than the GUI's. The wait below keeps the GUI thread's
    // event loop running meanwhile, and the join follows only when the text has arrived; joining
    // first would stop the loop.
    std::thread timer([&] { dlg.Dlg().Programmer().LogAppend(u"from the timer thread\r\n"); });
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("from the timer thread\r\n")), 3000);
    timer.join();
    // The two texts are searched as one string, so this also proves that the button's line went
    // directly behind the board's, with nothing in between.
    QVERIFY(LogText(dlg).contains(QStringLiteral("after the click\r\nConnect to bootloader...\r\n")));
    // The clicked line is whole, and the caret is still where the operator put it.
    QVERIFY(LogText(dlg).contains(QStringLiteral("\r\n") + strClickedLine + QStringLiteral("\r\n")));
    // Equal only if the output was added without moving the operator's caret.
    QCOMPARE(pEdit->textCursor().position(), nClickedAt);

    // A selection the operator made stays on its text.
    QTextCursor cursor = pEdit->textCursor();
    // The log does not wrap, so the line under the cursor is the whole block, and the selection
    // must equal the line clicked before.
    cursor.select(QTextCursor::LineUnderCursor);
    pEdit->setTextCursor(cursor);
    const QString strSelected = pEdit->textCursor().selectedText();
    peer.Write("more\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("more\r\n")), 3000);
    QCOMPARE(pEdit->textCursor().selectedText(), strSelected);
    QCOMPARE(strSelected, strClickedLine);
}

void MainDlgTest::BrowseButtonsOpenQtsChooserInTheFieldsFolder()
{
    // The process id keeps test runs at the same time out of each other's folder.
    const QString strDir = QDir::tempPath() + QStringLiteral("/qv_browse_%1").arg(getpid());
    QDir().mkpath(strDir + QStringLiteral("/images"));
    const QString strHex = strDir + QStringLiteral("/images/board.hex");
    const QString strOther = strDir + QStringLiteral("/images/notes.txt");
    std::ofstream(strHex.toStdString()) << ":00000001FF\n";
    std::ofstream(strOther.toStdString()) << "text\n";

    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CQtMainDlg& dlg = *pDlg;
    struct SCase {
        const char* button;
        const char* field;
        QString strStart;   // the field's text before the click
        QString strFolder;  // where the chooser opens
        QString strShown;   // the file it shows chosen ("": none)
        QString strChoose;  // what the operator picks ("": Cancel)
    };
    // The second case names a folder that is not there. The chooser is expected in the nearest
    // parent that exists: from gone/deeper up to gone, and from there to strDir.
    const SCase cases[] = {
        {"IDC_BTN_BROWSE_FLASH", "IDC_EDIT_FLASH_FILE", strHex, strDir + QStringLiteral("/images"), strHex, strOther},
        {"IDC_BTN_BROWSE_EEPROM", "IDC_EDIT_EEPROM_FILE", strDir + QStringLiteral("/gone/deeper/x.hex"), strDir,
         QString(), strHex},
        {"IDC_BTN_BROWSE_FLASH", "IDC_EDIT_FLASH_FILE", strHex, strDir + QStringLiteral("/images"), strHex, QString()},
    };
    // Qt's chooser as the operator meets it: modal, found and answered from
    // the event loop it runs, in the field's folder, HEX files first. Cancel
    // leaves the field as it was.
    for (const SCase& c : cases) {
        // The port did not open, and a disabled browse button would ignore the click, so the
        // controls are enabled by hand.
        dlg.Dlg().EnableControls(true, true);
        Control<QLineEdit>(dlg, c.field)->setText(c.strStart);
        QString strFolderSeen;
        QStringList filtersSeen;
        QString strFilterSeen;
        // Counts only polls that find some other modal window up. At one poll in 10 ms, 300 of
        // them give it about 3 seconds.
        int nPolls = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &dlg, [&] {
            QWidget* pModal = QApplication::activeModalWidget();
            auto* pChooser = qobject_cast<QFileDialog*>(pModal);
            // The empty strFolderSeen makes this branch run once per case. A chooser that is still
            // up after that falls through to the counted close below.
            if (pChooser && pChooser->objectName() == QLatin1String("IDD_FILE_CHOOSER") && strFolderSeen.isEmpty()) {
                // Read before reject(), while the chooser is still up.
                strFolderSeen = pChooser->directory().absolutePath();
                filtersSeen = pChooser->nameFilters();
                strFilterSeen = pChooser->selectedNameFilter();
                pChooser->reject();
                return;
            }
            // Whatever stays up (a chooser that never came or did not close, a
            // message box) is closed in the end: the test fails, it does not hang.
            if (pModal && pModal != &dlg && ++nPolls > 300)
                pModal->close();
        });
        answer.start(10);
        // Does not return until the chooser has closed, so the timer must be running already; it
        // fires from the chooser's own event loop.
        QTest::mouseClick(Control(dlg, c.button), Qt::LeftButton);
        answer.stop();
        const QByteArray name = QByteArray(c.button) + " from " + c.strStart.toUtf8();
        QVERIFY2(strFolderSeen == c.strFolder, name + ": " + strFolderSeen.toUtf8());
        QVERIFY2(strFilterSeen.contains(QStringLiteral("*.hex")), name);
        QVERIFY2(filtersSeen.size() == 2 && filtersSeen.back().contains(QStringLiteral("(*)")), name);
        QCOMPARE(EditText(dlg, c.field), c.strStart);
    }
    QDir(strDir).removeRecursively();
}

void MainDlgTest::KeysAndCloseBoxEndTheDialog()
{
    struct SCase {
        const char* target;  // where the key goes; empty: the close box
        Qt::Key key;
        int result;
    };
    const SCase cases[] = {
        {"IDC_EDIT_LOG", Qt::Key_Return, QDialog::Accepted},
        {"IDC_EDIT_UNITNR", Qt::Key_Enter, QDialog::Accepted},
        {"IDC_BTN_CONNECT", Qt::Key_Return, QDialog::Accepted},  // Enter is Exit's, whoever has the focus
        {"IDC_EDIT_STATUS", Qt::Key_Escape, QDialog::Rejected},
        {"", Qt::Key_unknown, QDialog::Rejected},
    };
    for (const SCase& c : cases) {
        g_bClosing = 0;
        CQtMainDlg dlg(nullptr, QString::fromLatin1(NO_PORT), QStringLiteral("/opt/Tools/quorvane"));
        // DoModal() blocks, so the key is sent from its event loop 50 ms after it is queued.
        QTimer::singleShot(50, &dlg, [&dlg, &c] {
            if (*c.target)
                QTest::keyClick(Control(dlg, c.target), c.key);
            else
                dlg.close();
        });
        // With the dialog as context, the timer dies with it and cannot hit the dialog of a later
        // case. The -1 is neither Accepted nor Rejected, so a lost key fails the comparison.
        QTimer::singleShot(5000, &dlg, [&dlg] { dlg.done(-1); });  // bounds the run if the key is lost
        const int nResult = dlg.DoModal();
        QVERIFY2(nResult == c.result, c.target);
        // Each way out must also raise the closing flag, not just return the right result.
        QCOMPARE(g_bClosing.load(), 1);
    }
    // Ctrl+Enter in the log breaks a line there instead.
    g_bClosing = 0;
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    // The same key without Ctrl is the first case above, where it ends the dialog.
    QTest::keyClick(Control(*pDlg, "IDC_EDIT_LOG"), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(pDlg->isVisible());
    // The two lines of the failed open, the empty line Ctrl+Enter made, and the one after it.
    QCOMPARE(pDlg->LogControl().GetLineCount(), 4);
}

void MainDlgTest::CommandLineOptions()
{
    struct SCase {
        QStringList args;
        EAppParse result;
        const char* port;
        bool bDemo;
        const char* error;  // part of the message
        bool bFast = false;
    };
    // The order of arguments decides. Help and version end the parsing, so "-h --bogus" is HELP,
    // while in "--bogus --help" the unknown option comes first and fails. Short options can be
    // bundled: "-dV" is -d and then -V, and "-dx" takes the d and reports -x. A long name may be
    // cut as long as it stays unique, as in --po and --fa. Without --port the port is COM2.
    const SCase cases[] = {
        {{}, EAppParse::RUN, "COM2", false, ""},
        {{"--port", "/dev/ttyUSB0"}, EAppParse::RUN, "/dev/ttyUSB0", false, ""},
        {{"--port=/dev/ttyS4"}, EAppParse::RUN, "/dev/ttyS4", false, ""},
        {{"--demo"}, EAppParse::RUN, "COM2", true, ""},
        {{"--demo", "--fast"}, EAppParse::RUN, "COM2", true, "", true},
        {{"--help"}, EAppParse::HELP, "COM2", false, ""},
        // getopt_long's forms, as quorvane-cli and backplane-sim take them.
        {{"-p", "/dev/ttyUSB0"}, EAppParse::RUN, "/dev/ttyUSB0", false, ""},
        {{"-p/dev/ttyUSB0"}, EAppParse::RUN, "/dev/ttyUSB0", false, ""},
        {{"--po", "auto", "--fa"}, EAppParse::RUN, "auto", false, "", true},
        {{"--port", "--fast"}, EAppParse::RUN, "--fast", false, ""},  // a value, whatever it looks like
        {{"-d", "--fast"}, EAppParse::RUN, "COM2", true, "", true},
        {{"--", "-d"}, EAppParse::FAILED, "", false, "unexpected argument '-d'"},
        {{"-dV"}, EAppParse::VERSION, "", false, ""},
        {{"-h", "--bogus"}, EAppParse::HELP, "", false, ""},
        {{"--version", "-x"}, EAppParse::VERSION, "", false, ""},
        {{"--port"}, EAppParse::FAILED, "", false, "missing value after '--port'"},
        {{"--port="}, EAppParse::FAILED, "", false, "--port needs a device name"},
        {{"--demo=yes"}, EAppParse::FAILED, "", false, "unexpected value after '--demo'"},
        {{"--bogus"}, EAppParse::FAILED, "", false, "unknown option --bogus"},
        {{"--bogus", "--help"}, EAppParse::FAILED, "", false, "unknown option --bogus"},
        {{"-x"}, EAppParse::FAILED, "", false, "unknown option -x"},
        {{"-dx"}, EAppParse::FAILED, "", false, "unknown option -x"},
        {{"stray"}, EAppParse::FAILED, "", false, "unexpected argument 'stray'"},
        {{"--demo", "--port", "/dev/x"}, EAppParse::FAILED, "", false, "cannot be combined"},
    };
    for (const SCase& c : cases) {
        CAppOptions options;
        QString strError;
        // The program's name goes first, as in argv, so that the parser meets the arguments in
        // their usual places.
        const EAppParse result = ParseAppOptions(QStringList{QStringLiteral("quorvane")} + c.args, options, strError);
        const QByteArray name = c.args.join(QLatin1Char(' ')).toUtf8();
        QVERIFY2(result == c.result, name);
        // The options count only when the program is to run; for the other results the port column
        // is not compared.
        if (result == EAppParse::RUN) {
            QCOMPARE(options.m_strPort, QString::fromLatin1(c.port));
            QCOMPARE(options.m_bDemo, c.bDemo);
            QCOMPARE(options.m_bFast, c.bFast);
        }
        QVERIFY2(strError.contains(QString::fromLatin1(c.error)), qPrintable(name + ": " + strError));
        QVERIFY2(!strError.contains(QLatin1Char('\n')), qPrintable(strError));
    }
    // Qt's own options are let through for QApplication, with one dash or two.
    CAppOptions options;
    QString strError;
    // The "-platform" here must not be read as -p with the attached value "latform", the form
    // "-p/dev/ttyUSB0" takes above. "offscreen" and "fusion" are values of Qt's options and must
    // not be refused as stray arguments. The --demo at the end shows that parsing goes on behind
    // them.
    QVERIFY(ParseAppOptions({"quorvane", "-platform", "offscreen", "--style", "fusion", "-reverse",
                             "-qmljsdebugger=port:1", "--demo"},
                            options, strError) == EAppParse::RUN);
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QVERIFY(options.m_bDemo);
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QV_APP_TEST_MAIN(MainDlgTest)
#include "MainDlgTest.moc"
