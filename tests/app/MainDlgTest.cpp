// The dialog on its own: layout, start-up, enabled states, the status display,
// the notification reactions, the unit number, "Reset + Con" against a silent
// line, and the keys that end the dialog.
#include <atomic>
#include <chrono>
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
#include "DialogTemplate.h"
#include "MainDlg.h"
#include "QtText.h"

namespace {

constexpr const char* NO_PORT = "/nonexistent/ttyQV";

// The controls that EnableControls sets, in its order, and the ones it never touches.
const char* const GROUP[] = {"IDC_EDIT_FLASH_FILE", "IDC_EDIT_EEPROM_FILE", "IDC_BTN_BROWSE_FLASH",
                             "IDC_BTN_BROWSE_EEPROM", "IDC_BTN_CONNECT", "IDC_BTN_RESET_CONNECT",
                             "IDC_BTN_GET_VERSION", "IDC_BTN_START_APPL", "IDC_BTN_EEPROM",
                             "IDC_BTN_DOWNLOAD"};
const char* const UNTOUCHED[] = {"IDOK", "IDC_BTN_UNITNR", "IDC_EDIT_UNITNR", "IDC_EDIT_LOG",
                                 "IDC_PROGRESS", "IDC_EDIT_ACTION", "IDC_EDIT_STATUS", "IDC_EDIT_PERCENT"};

// The enabled state of GROUP as a string of 0 and 1, for readable comparisons.
QString GroupState(CMainDlg& dlg)
{
    QString s;
    for (const char* pszName : GROUP)
        s += Enabled(dlg, pszName) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

}  // namespace

class MainDlgTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CMainDlg> Open(const QString& strPort, const QString& strExe = QStringLiteral("/opt/Tools/quorvane"))
    {
        auto pDlg = std::make_unique<CMainDlg>(nullptr, strPort, strExe);
        pDlg->show();
        return pDlg;
    }

private slots:
    void init() { g_bClosing = 0; }

    void TemplateControlsKindsCaptionsAndLayout();
    void StartUpWithoutPort();
    void DefaultPathsFromTheExecutableDirectory();
    void EnableControlsTable();
    void StatusTextsAndEnabling();
    void PercentageShownWhenItChanges();
    void BusyActionTextKeptAfterReady();
    void ButtonsWithThePortClosed();
    void DroppedCommandGivesTheControlsBackAndSaysSo();
    void OutputGoesToTheEndAfterAClickInTheLog();
    void BrowseButtonsChooseAFileForTheirField();
    void NotificationReactionsFromAnotherThread();
    void UnitNrCycles();
    void ResetConWithoutBoardTriesFiveTimes();
    void ResetConWithBootloaderAlreadyFound();
    void ExitDuringResetConLoop();
    void KeysAndCloseBoxEndTheDialog();
    void CommandLineOptions();
};

void MainDlgTest::TemplateControlsKindsCaptionsAndLayout()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Velmora - Quorvane Tool - V1.1.4"));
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
    QVERIFY(metrics.averageCharWidth() > 0 && dlg.width() == (411 * metrics.averageCharWidth() + 2) / 4);

    std::vector<QWidget*> widgets;
    for (const SItem& item : items) {
        QWidget* pWidget = Control(dlg, item.name);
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
            QCOMPARE(pBar->focusPolicy(), Qt::NoFocus);
            break;
        }
        }
    }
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
    do {
        if (pNext->parentWidget() == &dlg && pNext->focusPolicy() & Qt::TabFocus)
            chain.push_back(pNext);
        pNext = pNext->nextInFocusChain();
    } while (pNext != widgets.front() && chain.size() < 50);
    QCOMPARE(chain.size(), expected.size());
    for (std::size_t i = 0; i < chain.size(); ++i)
        QCOMPARE(chain[i]->objectName(), expected[i]->objectName());
}

void MainDlgTest::StartUpWithoutPort()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    QVERIFY(!dlg.IsPortOpened());
    QCOMPARE(EditText(dlg, "IDC_EDIT_UNITNR"), QStringLiteral("0"));
    // Start Appl., Connect and Reset + Con usable; the rest of the group not.
    QCOMPARE(GroupState(dlg), QStringLiteral("0000110100"));
    for (const char* pszName : UNTOUCHED)
        QVERIFY2(Enabled(dlg, pszName), pszName);
    // The programmer's own message, and beneath it which device failed and why.
    QCOMPARE(LogText(dlg), QStringLiteral("Unable to open the serial port!\r\nThe device /nonexistent/ttyQV cannot "
                                          "be found (No such file or directory).\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Idle"), 2000);
    QCOMPARE(EditText(dlg, "IDC_EDIT_PERCENT"), QStringLiteral("0 %"));
    QCOMPARE(dlg.Programmer().GetStatus(), int(PROG_STATUS_IDLE));
    QCOMPARE(dlg.Programmer().GetState(), int(PROG_STATE_WAIT_FOR_START));
    // Idle enables nothing on the ticks.
    QTest::qWait(300);
    QCOMPARE(GroupState(dlg), QStringLiteral("0000110100"));
}

void MainDlgTest::DefaultPathsFromTheExecutableDirectory()
{
    struct SCase {
        const char* exe;
        const char* flash;
    };
    const SCase cases[] = {
        {"/opt/Tools/quorvane", "/opt/Tools/BinFiles/Backplane.hex"},
        // Only the file name goes, not the same text in the directory.
        {"/home/quorvane/quorvane", "/home/quorvane/BinFiles/Backplane.hex"},
        {"/usr/bin/Quorvane.exe", "/usr/bin/BinFiles/Backplane.hex"},
    };
    for (const SCase& c : cases) {
        g_bClosing = 0;
        auto pDlg = Open(QString::fromLatin1(NO_PORT), QString::fromLatin1(c.exe));
        QCOMPARE(EditText(*pDlg, "IDC_EDIT_FLASH_FILE"), QString::fromLatin1(c.flash));
        QCOMPARE(EditText(*pDlg, "IDC_EDIT_EEPROM_FILE"), QStringLiteral("Bin1.hex"));
        QCOMPARE(ToQString(CProgrammerProbe::GetFlashFile(pDlg->Programmer())), QString::fromLatin1(c.flash));
        QCOMPARE(ToQString(CProgrammerProbe::GetEepromFile(pDlg->Programmer())), QStringLiteral("Bin1.hex"));
    }
}

void MainDlgTest::EnableControlsTable()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    struct SCase {
        bool bEnable, bAll;
        const char* before;  // the group's state to start from
        const char* after;
    };
    const SCase cases[] = {
        // Start Appl. always ends enabled, Eeprom always disabled; with bAll
        // false the path edits, "..." buttons, Connect and Reset + Con keep theirs.
        {true, true, "0000000010", "1111111101"},
        {false, true, "1111111111", "0000110100"},
        {true, false, "0000000010", "0000001101"},
        {false, false, "1111111111", "1111110100"},
        {false, false, "0101000000", "0101000100"},
    };
    for (const SCase& c : cases) {
        for (int i = 0; i < 10; ++i)
            Control(dlg, GROUP[i])->setEnabled(c.before[i] == '1');
        dlg.EnableControls(c.bEnable, c.bAll);
        QCOMPARE(GroupState(dlg), QString::fromLatin1(c.after));
        for (const char* pszName : UNTOUCHED)
            QVERIFY2(Enabled(dlg, pszName), pszName);
    }
}

void MainDlgTest::StatusTextsAndEnabling()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    struct SCase {
        int nStatus;
        const char* text;
        bool bEnables;
    };
    const SCase cases[] = {
        {100, "Idle", false},
        {101, "Wait", false},
        {102, "...", false},
        {103, "Ready", true},
        {104, "Error", true},
        {105, "Error: Comport", true},
        {106, "Error: No Filename", true},
        {107, "Error: Invalid Mode", true},
        {108, "Error: No Response", true},
        {109, "Error: Rcvd Error", true},
        {110, "Error: Rcvd Unkown", true},
        {111, "Error: Inv. Response", true},
        {112, "Error: Inv. Databyte", true},
        {113, "Error: Inv. CSUM", true},
        {114, "Error: Inv. State", true},
        {115, "Unknown", true},
        {99, "Unknown", true},
        {-1, "Unknown", true},
    };
    for (const SCase& c : cases) {
        CProgrammerProbe::SetStatus(dlg.Programmer(), c.nStatus);
        CProgrammerProbe::SetAction(dlg.Programmer(), u"");
        dlg.EnableControls(false, true);
        dlg.RefreshStatus();
        const QByteArray name = QByteArray::number(c.nStatus);
        QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QString::fromLatin1(c.text));
        QVERIFY2(Enabled(dlg, "IDC_BTN_DOWNLOAD") == c.bEnables, name);
        QVERIFY2(Enabled(dlg, "IDC_EDIT_FLASH_FILE") == c.bEnables, name);
        // And again on the next tick, for as long as the status stays.
        dlg.EnableControls(false, true);
        dlg.RefreshStatus();
        QVERIFY2(Enabled(dlg, "IDC_BTN_DOWNLOAD") == c.bEnables, name);
    }
    // Busy with an empty action text empties the action field.
    Control<QLineEdit>(dlg, "IDC_EDIT_ACTION")->setText(QStringLiteral("old"));
    CProgrammerProbe::SetStatus(dlg.Programmer(), PROG_STATUS_BUSY);
    dlg.RefreshStatus();
    QCOMPARE(EditText(dlg, "IDC_EDIT_ACTION"), QString());
    QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("..."));

    // Once the window is gone the refresh writes nothing.
    dlg.reject();
    CProgrammerProbe::SetStatus(dlg.Programmer(), PROG_STATUS_READY);
    dlg.RefreshStatus();
    QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("..."));
}

void MainDlgTest::PercentageShownWhenItChanges()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    auto* pBar = Control<QProgressBar>(dlg, "IDC_PROGRESS");
    // The first tick shows 0 although nothing has changed.
    QCOMPARE(EditText(dlg, "IDC_EDIT_PERCENT"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_PERCENT"), QStringLiteral("0 %"), 2000);
    QCOMPARE(pBar->value(), 0);

    struct SCase {
        int nSent, nTotal;
        const char* text;
    };
    const SCase cases[] = {{1, 3, "33 %"}, {2, 3, "66 %"}, {3, 3, "100 %"}, {5, 0, "0 %"}};
    for (const SCase& c : cases) {
        CProgrammerProbe::SetLines(dlg.Programmer(), c.nSent, c.nTotal);
        dlg.RefreshStatus();
        QCOMPARE(EditText(dlg, "IDC_EDIT_PERCENT"), QString::fromLatin1(c.text));
        QCOMPARE(pBar->value(), QString::fromLatin1(c.text).section(QLatin1Char(' '), 0, 0).toInt());
    }
    // An unchanged percentage is not written again.
    Control<QLineEdit>(dlg, "IDC_EDIT_PERCENT")->setText(QStringLiteral("kept"));
    dlg.RefreshStatus();
    QCOMPARE(EditText(dlg, "IDC_EDIT_PERCENT"), QStringLiteral("kept"));
}

void MainDlgTest::BusyActionTextKeptAfterReady()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    CProgrammerProbe::SetStatus(dlg.Programmer(), PROG_STATUS_BUSY);
    CProgrammerProbe::SetAction(dlg.Programmer(), u"- Programming flash 7");
    dlg.RefreshStatus();
    QCOMPARE(EditText(dlg, "IDC_EDIT_ACTION"), QStringLiteral("- Programming flash 7"));
    CProgrammerProbe::SetStatus(dlg.Programmer(), PROG_STATUS_READY);
    CProgrammerProbe::SetAction(dlg.Programmer(), u"- Ready");
    dlg.RefreshStatus();
    QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Ready"));
    QCOMPARE(EditText(dlg, "IDC_EDIT_ACTION"), QStringLiteral("- Programming flash 7"));
}

void MainDlgTest::ButtonsWithThePortClosed()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    const QString strDefault = EditText(dlg, "IDC_EDIT_FLASH_FILE");

    // Start Appl.: Get Version and Download off at once, the rest kept; the
    // closed port answers "Error: Comport", which enables everything again.
    dlg.EnableControls(true, true);
    QTest::mouseClick(Control(dlg, "IDC_BTN_START_APPL"), Qt::LeftButton);
    QCOMPARE(GroupState(dlg), QStringLiteral("1111110100"));
    QCOMPARE(dlg.Programmer().GetStatus(), int(PROG_STATUS_ERR_COMPORT));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error: Comport"), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(GroupState(dlg), QStringLiteral("1111111101"), 2000);

    // Download with an empty path edit keeps the programmer's file name.
    Control<QLineEdit>(dlg, "IDC_EDIT_FLASH_FILE")->clear();
    QTest::mouseClick(Control(dlg, "IDC_BTN_DOWNLOAD"), Qt::LeftButton);
    QCOMPARE(GroupState(dlg), QStringLiteral("0000110100"));
    QCOMPARE(ToQString(CProgrammerProbe::GetFlashFile(dlg.Programmer())), strDefault);
    // A path typed in replaces it, even for a refused command.
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_DOWNLOAD"), 2000);
    Control<QLineEdit>(dlg, "IDC_EDIT_FLASH_FILE")->setText(QStringLiteral("/tmp/other image.hex"));
    QTest::mouseClick(Control(dlg, "IDC_BTN_DOWNLOAD"), Qt::LeftButton);
    QCOMPARE(ToQString(CProgrammerProbe::GetFlashFile(dlg.Programmer())), QStringLiteral("/tmp/other image.hex"));
    QCOMPARE(dlg.Programmer().GetStatus(), int(PROG_STATUS_ERR_COMPORT));

    // Get Version: a command like the others; the log says why it was not taken.
    CProgrammerProbe::SetStatus(dlg.Programmer(), PROG_STATUS_IDLE);
    dlg.EnableControls(true, true);
    QTest::mouseClick(Control(dlg, "IDC_BTN_GET_VERSION"), Qt::LeftButton);
    QCOMPARE(dlg.Programmer().GetStatus(), int(PROG_STATUS_ERR_COMPORT));
    QVERIFY2(LogText(dlg).endsWith(QStringLiteral("Command not taken: the serial port is not open. Reset + Con or "
                                                  "Connect tries /nonexistent/ttyQV again.\r\n")),
             qPrintable(LogText(dlg)));
    QVERIFY(!LogText(dlg).contains(QStringLiteral("Busy")));

    // Connect first tries the port again; it still does not open, so no
    // request goes out, and no enabled state changes.
    const QString strBefore = GroupState(dlg);
    QTest::mouseClick(Control(dlg, "IDC_BTN_CONNECT"), Qt::LeftButton);
    QVERIFY2(LogText(dlg).endsWith(QStringLiteral("Unable to open the serial port!\r\nThe device /nonexistent/ttyQV "
                                                  "cannot be found (No such file or directory).\r\n")),
             qPrintable(LogText(dlg)));
    QVERIFY(!LogText(dlg).contains(QStringLiteral("Connect to bootloader...")));
    QCOMPARE(GroupState(dlg), strBefore);

    // Eeprom stays disabled, so a click does nothing.
    QTest::mouseClick(Control(dlg, "IDC_BTN_EEPROM"), Qt::LeftButton);
    QCOMPARE(ToQString(CProgrammerProbe::GetEepromFile(dlg.Programmer())), QStringLiteral("Bin1.hex"));
    QVERIFY(!Enabled(dlg, "IDC_BTN_EEPROM"));
}

void MainDlgTest::DroppedCommandGivesTheControlsBackAndSaysSo()
{
    // The board announces itself and never prompts: the engine is still
    // answering the banner when the operator gives a command, and drops it.
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CMainDlg& dlg = *pDlg;
    QVERIFY(dlg.IsPortOpened());
    peer.Write("[BTL-ZR]\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_DOWNLOAD"), 3000);
    QCOMPARE(dlg.Programmer().GetState(), int(PROG_STATE_WAIT_FOR_PROMPT));
    // What the board prints last has no line end; the refusal is a line of its own all the same.
    peer.Write("no line end");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("no line end")), 3000);

    const QString strBusy = QStringLiteral("Busy: command not taken.\r\n");
    struct SCase {
        const char* button;
        const char* before;  // the group as the click finds it
    };
    const SCase cases[] = {
        {"IDC_BTN_DOWNLOAD", "1111111101"},
        {"IDC_BTN_GET_VERSION", "1111111101"},
        {"IDC_BTN_START_APPL", "1111111101"},
        {"IDC_BTN_START_APPL", "0000110100"},  // the commands off, as during a download: they stay off
        {"IDC_BTN_START_APPL", "1111110100"},  // after an earlier Start Appl.
    };
    for (const SCase& c : cases) {
        for (int i = 0; i < 10; ++i)
            Control(dlg, GROUP[i])->setEnabled(c.before[i] == '1');
        const int nBusyBefore = LogText(dlg).count(strBusy);
        QTest::mouseClick(Control(dlg, c.button), Qt::LeftButton);
        const QString strName = QStringLiteral("%1 from %2").arg(QLatin1String(c.button), QLatin1String(c.before));
        QVERIFY2(GroupState(dlg) == QLatin1String(c.before), qPrintable(strName + QStringLiteral(": ") + GroupState(dlg)));
        QVERIFY2(LogText(dlg).endsWith(strBusy), qPrintable(strName));
        QCOMPARE(LogText(dlg).count(strBusy), nBusyBefore + 1);
        QCOMPARE(dlg.Programmer().GetState(), int(PROG_STATE_WAIT_FOR_PROMPT));
    }
    QVERIFY(LogText(dlg).contains(QStringLiteral("\r\nno line end\r\n") + strBusy));
    // The refresh leaves them so: a busy status enables nothing.
    QTest::qWait(300);
    QVERIFY2(GroupState(dlg) == QLatin1String(cases[4].before), qPrintable(GroupState(dlg)));

    // Once the prompt is in, the command is taken and nothing is said.
    peer.Write(":>");
    QTRY_COMPARE_WITH_TIMEOUT(dlg.Programmer().GetState(), int(PROG_STATE_WAIT_FOR_COMMAND), 3000);
    dlg.EnableControls(true, true);
    const int nBusy = LogText(dlg).count(strBusy);
    QTest::mouseClick(Control(dlg, "IDC_BTN_GET_VERSION"), Qt::LeftButton);
    QCOMPARE(dlg.Programmer().GetState(), int(PROG_STATE_CHECK_BOOTLOADER_VERSION));
    QCOMPARE(LogText(dlg).count(strBusy), nBusy);
}

void MainDlgTest::OutputGoesToTheEndAfterAClickInTheLog()
{
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CMainDlg& dlg = *pDlg;
    auto* pEdit = Control<QPlainTextEdit>(dlg, "IDC_EDIT_LOG");
    std::string strLines;
    for (int i = 0; i < 40; ++i)
        strLines += "board line " + std::to_string(i) + "\r\n";
    peer.Write(strLines);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("board line 39\r\n")), 3000);

    // The operator clicks into a line in the middle of the view.
    const QRect view = pEdit->viewport()->rect();
    QTest::mouseClick(pEdit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(view.width() / 3, view.height() / 2));
    const int nClickedAt = pEdit->textCursor().position();
    const QString strClickedLine = pEdit->textCursor().block().text();
    QVERIFY2(pEdit->textCursor().block().next().isValid(), "the click did not land in an old line");

    // Output from the board, from the GUI thread and from the timer thread.
    peer.Write("after the click\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("after the click\r\n")), 3000);
    QTest::mouseClick(Control(dlg, "IDC_BTN_CONNECT"), Qt::LeftButton);
    std::thread timer([&] { dlg.Programmer().LogAppend(u"from the timer thread\r\n"); });
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("from the timer thread\r\n")), 3000);
    timer.join();
    QVERIFY(LogText(dlg).contains(QStringLiteral("after the click\r\nConnect to bootloader...\r\n")));
    // The clicked line is whole, and the caret is still where the operator put it.
    QVERIFY(LogText(dlg).contains(QStringLiteral("\r\n") + strClickedLine + QStringLiteral("\r\n")));
    QCOMPARE(pEdit->textCursor().position(), nClickedAt);

    // A selection the operator made stays on its text.
    QTextCursor cursor = pEdit->textCursor();
    cursor.select(QTextCursor::LineUnderCursor);
    pEdit->setTextCursor(cursor);
    const QString strSelected = pEdit->textCursor().selectedText();
    peer.Write("more\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).endsWith(QStringLiteral("more\r\n")), 3000);
    QCOMPARE(pEdit->textCursor().selectedText(), strSelected);
    QCOMPARE(strSelected, strClickedLine);
}

void MainDlgTest::BrowseButtonsChooseAFileForTheirField()
{
    const QString strDir = QDir::tempPath() + QStringLiteral("/qv_browse_%1").arg(getpid());
    QDir().mkpath(strDir + QStringLiteral("/images"));
    const QString strHex = strDir + QStringLiteral("/images/board.hex");
    const QString strOther = strDir + QStringLiteral("/images/notes.txt");
    std::ofstream(strHex.toStdString()) << ":00000001FF\n";
    std::ofstream(strOther.toStdString()) << "text\n";

    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    struct SCase {
        const char* button;
        const char* field;
        QString strStart;   // the field's text before the click
        QString strFolder;  // where the chooser opens
        QString strShown;   // the file it shows chosen ("": none)
        QString strChoose;  // what the operator picks ("": Cancel)
    };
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
        dlg.EnableControls(true, true);
        Control<QLineEdit>(dlg, c.field)->setText(c.strStart);
        QString strFolderSeen;
        QStringList filtersSeen;
        QString strFilterSeen;
        int nPolls = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &dlg, [&] {
            QWidget* pModal = QApplication::activeModalWidget();
            auto* pChooser = qobject_cast<QFileDialog*>(pModal);
            if (pChooser && pChooser->objectName() == QLatin1String("IDD_FILE_CHOOSER") && strFolderSeen.isEmpty()) {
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
        QTest::mouseClick(Control(dlg, c.button), Qt::LeftButton);
        answer.stop();
        const QByteArray name = QByteArray(c.button) + " from " + c.strStart.toUtf8();
        QVERIFY2(strFolderSeen == c.strFolder, name + ": " + strFolderSeen.toUtf8());
        QVERIFY2(strFilterSeen.contains(QStringLiteral("*.hex")), name);
        QVERIFY2(filtersSeen.size() == 2 && filtersSeen.back().contains(QStringLiteral("(*)")), name);
        QCOMPARE(EditText(dlg, c.field), c.strStart);
    }
    // What the chooser answers goes into the field; it is asked with the
    // field's folder and file.
    for (const SCase& c : cases) {
        dlg.EnableControls(true, true);
        Control<QLineEdit>(dlg, c.field)->setText(c.strStart);
        QString strFolderAsked, strFileAsked;
        dlg.SetFileChooser([&](QWidget*, const QString& strFolder, const QString& strFile) {
            strFolderAsked = strFolder;
            strFileAsked = strFile;
            return c.strChoose;
        });
        QTest::mouseClick(Control(dlg, c.button), Qt::LeftButton);
        QCOMPARE(strFolderAsked, c.strFolder);
        QCOMPARE(strFileAsked, c.strShown);
        QCOMPARE(EditText(dlg, c.field), c.strChoose.isEmpty() ? c.strStart : c.strChoose);
    }
    QDir(strDir).removeRecursively();
}

void MainDlgTest::NotificationReactionsFromAnotherThread()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    CMainDlg& dlg = *pDlg;
    struct SCase {
        int type;
        const char* before;
        const char* after;
        const char* log;  // appended to the log
    };
    const SCase cases[] = {
        {PROG_NOTIFY_BOOTLOADER, "0000110100", "1111111101", ""},
        {PROG_NOTIFY_PROMPT, "0000110100", "0000110100", "Prompt."},
        {PROG_NOTIFY_READY, "0000110100", "0000110100", "Download ready."},
        {PROG_NOTIFY_ERROR, "0000110100", "0000110100", "Download error."},
        {PROG_NOTIFY_APPLICATION, "1111111101", "1111110100", ""},
        {0, "1111111101", "1111111101", ""},
        {6, "0000110100", "0000110100", ""},
    };
    for (const SCase& c : cases) {
        for (int i = 0; i < 10; ++i)
            Control(dlg, GROUP[i])->setEnabled(c.before[i] == '1');
        const QString strLogBefore = LogText(dlg);
        // The state machine's thread waits until the GUI thread has done it.
        std::atomic<bool> bReturned{false};
        std::thread timer([&] {
            CProgrammerProbe::Notify(dlg.Programmer(), c.type);
            bReturned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(bReturned, 3000);
        timer.join();
        const QByteArray name = QByteArray::number(c.type);
        QVERIFY2(GroupState(dlg) == QString::fromLatin1(c.after), name + " " + GroupState(dlg).toLatin1());
        QCOMPARE(LogText(dlg), strLogBefore + QString::fromLatin1(c.log));
    }
    pDlg.reset();
    OnProgrammerNotify(PROG_NOTIFY_BOOTLOADER);  // no dialog: ignored
}

void MainDlgTest::UnitNrCycles()
{
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
    const char* const expected[] = {"1", "2", "3", "4", "0", "1"};
    for (const char* pszValue : expected) {
        QTest::mouseClick(Control(*pDlg, "IDC_BTN_UNITNR"), Qt::LeftButton);
        QCOMPARE(EditText(*pDlg, "IDC_EDIT_UNITNR"), QString::fromLatin1(pszValue));
    }
}

void MainDlgTest::ResetConWithoutBoardTriesFiveTimes()
{
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CMainDlg& dlg = *pDlg;
    QVERIFY(dlg.IsPortOpened());

    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Control(dlg, "IDC_BTN_RESET_CONNECT"), Qt::LeftButton);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    QVERIFY2(ms.count() >= 1400 && ms.count() < 4000, qPrintable(QString::number(ms.count())));

    const std::string wire = peer.Read(std::chrono::milliseconds(1000), 5 * 35);
    QCOMPARE(wire.size(), std::size_t(5 * 35));
    for (int i = 0; i < 5; ++i) {
        const std::string frame = wire.substr(i * 35, 32);
        QCOMPARE(static_cast<unsigned char>(frame[0]), 0x16u);
        QCOMPARE(static_cast<unsigned char>(frame[1]), 0xC0u);
        QCOMPARE(static_cast<unsigned char>(frame[6]), 0u);  // unit 0
        QCOMPARE(wire.substr(i * 35 + 32, 3), std::string("CON"));
    }
    const QString strLog = LogText(dlg);
    QCOMPARE(strLog.count(QStringLiteral("Reset backplane...\r\n")), 5);
    QCOMPARE(strLog.count(QStringLiteral("Connect to bootloader...\r\n")), 5);
    QVERIFY(!strLog.contains(QStringLiteral("Bootloader found...")));
}

void MainDlgTest::ResetConWithBootloaderAlreadyFound()
{
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CMainDlg& dlg = *pDlg;
    QTest::mouseClick(Control(dlg, "IDC_BTN_UNITNR"), Qt::LeftButton);
    QTest::mouseClick(Control(dlg, "IDC_BTN_UNITNR"), Qt::LeftButton);
    // Waiting for the banner, the state machine leaves a flag without data alone.
    CProgrammerProbe::SetBootloaderFound(dlg.Programmer(), 1);

    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Control(dlg, "IDC_BTN_RESET_CONNECT"), Qt::LeftButton);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    QVERIFY2(ms.count() >= 10 && ms.count() < 400, qPrintable(QString::number(ms.count())));

    const std::string wire = peer.Read(std::chrono::milliseconds(300));
    QCOMPARE(wire.size(), std::size_t(35));
    QCOMPARE(static_cast<unsigned char>(wire[6]), 2u);  // the selected unit
    QCOMPARE(wire.substr(32), std::string("CON"));
    QVERIFY(LogText(dlg).endsWith(
        QStringLiteral("Reset backplane...\r\nConnect to bootloader...\r\nBootloader found...")));
}

void MainDlgTest::ExitDuringResetConLoop()
{
    CPtyPair peer;
    auto pDlg = Open(QPath(peer));
    CMainDlg& dlg = *pDlg;
    QTimer::singleShot(300, &dlg, [&dlg] { dlg.reject(); });
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Control(dlg, "IDC_BTN_RESET_CONNECT"), Qt::LeftButton);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    QVERIFY2(ms.count() < 800, qPrintable(QString::number(ms.count())));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(g_bClosing.load(), 1);
    const std::size_t nSent = peer.Read(std::chrono::milliseconds(200)).size();
    QVERIFY2(nSent < 5 * 35, qPrintable(QString::number(nSent)));
    // Nothing more goes out once the loop has noticed the end.
    QTest::qWait(300);
    QCOMPARE(peer.Read(std::chrono::milliseconds(100)).size(), std::size_t(0));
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
        CMainDlg dlg(nullptr, QString::fromLatin1(NO_PORT), QStringLiteral("/opt/Tools/quorvane"));
        QTimer::singleShot(50, &dlg, [&dlg, &c] {
            if (*c.target)
                QTest::keyClick(Control(dlg, c.target), c.key);
            else
                dlg.close();
        });
        QTimer::singleShot(5000, &dlg, [&dlg] { dlg.done(-1); });  // bounds the run if the key is lost
        const int nResult = dlg.DoModal();
        QVERIFY2(nResult == c.result, c.target);
        QCOMPARE(g_bClosing.load(), 1);
    }
    // Ctrl+Enter in the log breaks a line there instead.
    g_bClosing = 0;
    auto pDlg = Open(QString::fromLatin1(NO_PORT));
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
        const EAppParse result = ParseAppOptions(QStringList{QStringLiteral("quorvane")} + c.args, options, strError);
        const QByteArray name = c.args.join(QLatin1Char(' ')).toUtf8();
        QVERIFY2(result == c.result, name);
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
    QVERIFY(ParseAppOptions({"quorvane", "-platform", "offscreen", "--style", "fusion", "-reverse",
                             "-qmljsdebugger=port:1", "--demo"},
                            options, strError) == EAppParse::RUN);
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QVERIFY(options.m_bDemo);
}

QV_APP_TEST_MAIN(MainDlgTest)
#include "MainDlgTest.moc"
