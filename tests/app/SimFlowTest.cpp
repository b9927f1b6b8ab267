// The dialog against the simulated backplane: the operator's whole flow, and
// ending the dialog while the engine is busy.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "AppTestKit.h"
#include "DemoBackplane.h"
#include "HexWriter.h"
#include "QtMainDlg.h"

namespace {

// Whether this process still holds a descriptor on the device.
bool HoldsDevice(const std::string& strDevice)
{
    bool bHolds = false;
    DIR* pDir = ::opendir("/proc/self/fd");
    while (dirent* pEntry = pDir ? ::readdir(pDir) : nullptr) {
        char target[512] = {};
        const std::string strLink = std::string("/proc/self/fd/") + pEntry->d_name;
        if (::readlink(strLink.c_str(), target, sizeof target - 1) > 0 && strDevice == target)
            bHolds = true;
    }
    if (pDir)
        ::closedir(pDir);
    return bHolds;
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

class SimFlowTest : public QObject {
    Q_OBJECT

private:
    // The simulator with its arguments, and the dialog connected to it.
    std::unique_ptr<CQtMainDlg> Open(CDemoBackplane& sim, const std::vector<std::string>& args)
    {
        std::string strError;
        if (!sim.Start(SimPath(), args, strError))
            qFatal("backplane-sim: %s", strError.c_str());
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, QString::fromStdString(sim.DevicePath()),
                                               BinDir() + QStringLiteral("/quorvane"));
        pDlg->show();
        return pDlg;
    }

    // Until the state machine waits for a command with no banner pending: a
    // banner sends it back to ask for the prompt, and a command given then is
    // dropped.
    // Clicks a command button; true when the engine took the click as one
    // command. The engine steps on its own thread, so by the time the click
    // returns it may already be past the command's first state.
    static bool ClickCommand(CQtMainDlg& dlg, const char* pszButton)
    {
        const unsigned nBefore = dlg.Dlg().Programmer().GetCommandsTaken();
        QTest::mouseClick(Control(dlg, pszButton), Qt::LeftButton);
        return dlg.Dlg().Programmer().GetCommandsTaken() == nBefore + 1;
    }

    static bool WaitForCommandState(CQtMainDlg& dlg)
    {
        return QTest::qWaitFor(
            [&] {
                return dlg.Dlg().Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND &&
                       !dlg.Dlg().Programmer().IsBootloaderFound();
            },
            5000);
    }

    // Presses "Reset + Con"; true once the prompt has enabled the commands.
    static bool ConnectBoard(CQtMainDlg& dlg)
    {
        QTest::mouseClick(Control(dlg, "IDC_BTN_RESET_CONNECT"), Qt::LeftButton);
        return WaitForCommandState(dlg) && QTest::qWaitFor([&] { return Enabled(dlg, "IDC_BTN_DOWNLOAD"); }, 2000);
    }

    // Starts a download and waits until the given number of lines is out. A
    // command is taken only while the state machine waits for one, and a
    // banner that comes late sends it back to ask for the prompt for a moment,
    // so a click that was dropped is repeated.
    bool StartDownload(CQtMainDlg& dlg, int nLines)
    {
        bool bTaken = false;
        for (int nTry = 0; nTry < 20 && !bTaken; ++nTry) {
            if (!WaitForCommandState(dlg))
                return false;
            QTest::mouseClick(Control(dlg, "IDC_BTN_DOWNLOAD"), Qt::LeftButton);
            bTaken = dlg.Dlg().Programmer().GetState() != PROG_STATE_WAIT_FOR_COMMAND;
            if (!bTaken)
                QTest::qWait(50);
        }
        return bTaken && QTest::qWaitFor([&] { return dlg.Dlg().Programmer().GetLinesSent() >= nLines; }, 10000);
    }

    // Ends the dialog as the close box does and destroys it; how long that took.
    long long CloseAndDestroy(std::unique_ptr<CQtMainDlg>& pDlg)
    {
        const auto start = std::chrono::steady_clock::now();
        pDlg->close();
        pDlg.reset();
        const long long ms = MsSince(start);
        qInfo("closed and destroyed in %lld ms", ms);
        return ms;
    }

private slots:
    void init() { g_bClosing = 0; }

    void WholeFlowToReadyAtHundredPercent();
    void ConnectAndResetConCannotBreakADownload();
    void ExitDuringDownload();
    void ExitDuringBootloaderPause();
    void EndAtRandomMomentsOfADownload();
    void RecordOutOfPlaceIsRefusedBeforeTheDownloadStarts();
    void FileChangedUnderTheDownloadEndsIt();
};

void SimFlowTest::WholeFlowToReadyAtHundredPercent()
{
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--baud", "115200"});
    CQtMainDlg& dlg = *pDlg;
    QVERIFY(dlg.Dlg().IsPortOpened());
    // The log names the device.
    QCOMPARE(LogText(dlg), QStringLiteral("Serial port opened...\r\nPort %1, 115200 baud 8N1.\r\n")
                               .arg(QString::fromStdString(sim.DevicePath())));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("..."), 2000);
    QCOMPARE(EditText(dlg, "IDC_EDIT_ACTION"), QStringLiteral("- Wait for bootloader"));
    QVERIFY(!Enabled(dlg, "IDC_BTN_DOWNLOAD"));

    // Reset + Con: the board answers the reset frame with its banner; the
    // state machine's notifications enable the commands and log the prompt.
    QVERIFY(ConnectBoard(dlg));
    QString strLog = LogText(dlg);
    QVERIFY2(strLog.contains(QStringLiteral("Reset backplane...\r\n")), qPrintable(strLog));
    QVERIFY2(strLog.contains(QStringLiteral("[BTL-ZR]")), qPrintable(strLog));
    QVERIFY2(strLog.contains(QStringLiteral("Bootloader found...")), qPrintable(strLog));
    QVERIFY(Enabled(dlg, "IDC_BTN_GET_VERSION") && Enabled(dlg, "IDC_EDIT_FLASH_FILE"));
    QVERIFY(!Enabled(dlg, "IDC_BTN_EEPROM"));

    // Connect: the connect request alone also brings the banner.
    const int nBanners = LogText(dlg).count(QStringLiteral("[BTL-ZR]"));
    QTest::mouseClick(Control(dlg, "IDC_BTN_CONNECT"), Qt::LeftButton);
    QVERIFY(LogText(dlg).endsWith(QStringLiteral("Connect to bootloader...\r\n")));
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).count(QStringLiteral("[BTL-ZR]")) > nBanners, 3000);
    QVERIFY(WaitForCommandState(dlg));

    // Get Version.
    QVERIFY(ClickCommand(dlg, "IDC_BTN_GET_VERSION"));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Ready"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).contains(QStringLiteral("Get Version: ZR-2.07-SIM")), 2000);

    // Download: the group goes off at once; the refresh shows the action with
    // the lines sent and a rising percentage until "Ready" at 100 %.
    QCOMPARE(EditText(dlg, "IDC_EDIT_FLASH_FILE"), SampleHexPath());
    QVERIFY(WaitForCommandState(dlg));
    QVERIFY(ClickCommand(dlg, "IDC_BTN_DOWNLOAD"));
    QVERIFY(dlg.Dlg().Programmer().IsTransferRunning());
    QVERIFY(!Enabled(dlg, "IDC_BTN_DOWNLOAD") && !Enabled(dlg, "IDC_EDIT_FLASH_FILE"));
    QVERIFY(!Enabled(dlg, "IDC_BTN_GET_VERSION") && Enabled(dlg, "IDC_BTN_START_APPL"));
    std::vector<int> percents;
    std::set<QString> actions;
    bool bBusySeen = false;
    const bool bReady = QTest::qWaitFor(
        [&] {
            const QString strPercent = EditText(dlg, "IDC_EDIT_PERCENT");
            const int nPercent = strPercent.section(QLatin1Char(' '), 0, 0).toInt();
            if (percents.empty() || percents.back() != nPercent)
                percents.push_back(nPercent);
            if (EditText(dlg, "IDC_EDIT_STATUS") == QLatin1String("...")) {
                bBusySeen = true;
                actions.insert(EditText(dlg, "IDC_EDIT_ACTION"));
                if (Enabled(dlg, "IDC_BTN_DOWNLOAD"))
                    return true;  // enabled while busy: a fault, reported below
            }
            return EditText(dlg, "IDC_EDIT_STATUS") == QLatin1String("Ready") && bBusySeen;
        },
        30000);
    QVERIFY2(bReady, qPrintable(EditText(dlg, "IDC_EDIT_STATUS")));
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QVERIFY2(std::any_of(percents.begin(), percents.end(), [](int n) { return n > 0 && n < 100; }),
             "no percentage between 0 and 100 was shown");
    int nProgrammingTexts = 0;
    for (const QString& strAction : actions)
        nProgrammingTexts += strAction.startsWith(QLatin1String("- Programming flash ")) ? 1 : 0;
    QVERIFY2(nProgrammingTexts >= 2, qPrintable(QStringList(actions.begin(), actions.end()).join(QLatin1Char('|'))));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_PERCENT"), QStringLiteral("100 %"), 2000);
    QCOMPARE(Control<QProgressBar>(dlg, "IDC_PROGRESS")->value(), 100);
    QVERIFY(EditText(dlg, "IDC_EDIT_ACTION").startsWith(QLatin1String("- Programming flash ")));
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).contains(QStringLiteral("Download ready.")), 2000);
    strLog = LogText(dlg);
    QVERIFY2(strLog.contains(QStringLiteral("Download Flash... ")), qPrintable(strLog));
    QCOMPARE(dlg.Dlg().Programmer().GetLinesSent(), 386);
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_DOWNLOAD") && Enabled(dlg, "IDC_EDIT_FLASH_FILE"), 2000);
    QVERIFY(!Enabled(dlg, "IDC_BTN_EEPROM"));

    // Start Appl.: Get Version and Download go off; the board leaves its
    // bootloader, and they stay off, the status "...", while its application
    // runs: the bootloader is not there to take them.
    QVERIFY(WaitForCommandState(dlg));
    QVERIFY(ClickCommand(dlg, "IDC_BTN_START_APPL"));
    QVERIFY(!Enabled(dlg, "IDC_BTN_DOWNLOAD") && !Enabled(dlg, "IDC_BTN_GET_VERSION"));
    QVERIFY(Enabled(dlg, "IDC_BTN_START_APPL") && Enabled(dlg, "IDC_EDIT_FLASH_FILE"));
    QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).contains(QStringLiteral("Start Application...\r\n")), 5000);
    // The start ran between two refreshes: the action field says what the
    // engine does now, not what the download before it did.
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_ACTION"), QStringLiteral("- Wait for bootloader"), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(CProgrammerProbe::IsListening(dlg.Dlg().Programmer()), 5000);
    for (int nTick = 0; nTick < 4; ++nTick) {
        QTest::qWait(250);
        QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("..."));
        QVERIFY(!Enabled(dlg, "IDC_BTN_DOWNLOAD") && !Enabled(dlg, "IDC_BTN_GET_VERSION"));
        QVERIFY(Enabled(dlg, "IDC_BTN_RESET_CONNECT") && Enabled(dlg, "IDC_BTN_START_APPL"));
    }
    // Reset + Con brings the bootloader back, and the commands with it.
    QVERIFY(ConnectBoard(dlg));
    QVERIFY(Enabled(dlg, "IDC_BTN_GET_VERSION"));

    // Enter ends the dialog.
    QTest::keyClick(Control(dlg, "IDC_EDIT_LOG"), Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const std::string strDevice = sim.DevicePath();
    pDlg.reset();
    QVERIFY(!HoldsDevice(strDevice));
}

void SimFlowTest::ConnectAndResetConCannotBreakADownload()
{
    // A slow line, so the download runs for a while. While it runs, Connect
    // and Reset + Con are off; should their handlers run all the same (a
    // click queued before the transfer began), the engine sends nothing into
    // the transfer, and the download ends "Ready" at 100 %.
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--baud", "19200"});
    CQtMainDlg& dlg = *pDlg;
    QVERIFY(ConnectBoard(dlg));
    QVERIFY(StartDownload(dlg, 10));
    QVERIFY(!Enabled(dlg, "IDC_BTN_CONNECT") && !Enabled(dlg, "IDC_BTN_RESET_CONNECT"));
    const QString strBefore = LogText(dlg);
    QTest::mouseClick(Control(dlg, "IDC_BTN_CONNECT"), Qt::LeftButton);
    QTest::mouseClick(Control(dlg, "IDC_BTN_RESET_CONNECT"), Qt::LeftButton);
    QCOMPARE(LogText(dlg), strBefore);
    dlg.Dlg().OnBnClickedConnect();
    dlg.Dlg().OnBnClickedResetCon();
    const QString strLog = LogText(dlg);
    QVERIFY2(strLog.endsWith(QStringLiteral("Connect request not sent: a download is running.\r\n"
                                            "Reset frame not sent: a download is running.\r\n")),
             qPrintable(strLog));
    // The refresh, and the notifications, keep them off until the end.
    QTest::qWait(300);
    QVERIFY(!Enabled(dlg, "IDC_BTN_CONNECT") && !Enabled(dlg, "IDC_BTN_RESET_CONNECT"));
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Ready"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_PERCENT"), QStringLiteral("100 %"), 2000);
    QVERIFY2(!LogText(dlg).contains(QStringLiteral("Error")), qPrintable(LogText(dlg)));
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_CONNECT") && Enabled(dlg, "IDC_BTN_RESET_CONNECT"), 1000);
    // The log named the file and its lines when the download began.
    QVERIFY(LogText(dlg).contains(QStringLiteral("File ") + SampleHexPath() +
                                  QStringLiteral(", 386 lines, to flash.\r\n")));
}

void SimFlowTest::ExitDuringDownload()
{
    // A slow line, so the download is surely still running.
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--baud", "19200"});
    QVERIFY(ConnectBoard(*pDlg));
    QVERIFY2(StartDownload(*pDlg, 20), qPrintable(QStringLiteral("state %1 status %2 lines %3 log %4").arg(pDlg->Dlg().Programmer().GetState()).arg(pDlg->Dlg().Programmer().GetStatus()).arg(pDlg->Dlg().Programmer().GetLinesSent()).arg(LogText(*pDlg))));
    QCOMPARE(pDlg->Dlg().Programmer().GetStatus(), int(PROG_STATUS_BUSY));
    const std::string strDevice = sim.DevicePath();
    QVERIFY(HoldsDevice(strDevice));
    const long long ms = CloseAndDestroy(pDlg);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    QVERIFY(!HoldsDevice(strDevice));
}

void SimFlowTest::ExitDuringBootloaderPause()
{
    // The board answers the fifth line with "z": the state machine pauses 1300 ms.
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--reply-char", "5:z"});
    QVERIFY(ConnectBoard(*pDlg));
    QVERIFY(StartDownload(*pDlg, 5));
    // Still at five lines a while later: the pause has begun.
    QTest::qWait(150);
    QCOMPARE(pDlg->Dlg().Programmer().GetLinesSent(), 5);
    const std::string strDevice = sim.DevicePath();
    const long long ms = CloseAndDestroy(pDlg);
    // The pause is cut short, not waited out.
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QVERIFY(!HoldsDevice(strDevice));
}

void SimFlowTest::EndAtRandomMomentsOfADownload()
{
    // At the line's real speed, each way of ending the dialog, at a random
    // moment of the transfer: the dialog is gone, port closed, within a second.
    std::mt19937 random(4711);
    for (int n = 0; n < 6; ++n) {
        g_bClosing = 0;
        CDemoBackplane sim;
        auto pDlg = Open(sim, {"--baud", "115200"});
        QVERIFY(ConnectBoard(*pDlg));
        QVERIFY(StartDownload(*pDlg, 1));
        const int nAt = std::uniform_int_distribution<int>(0, 1200)(random);
        QTest::qWait(nAt);
        const auto start = std::chrono::steady_clock::now();
        switch (n % 3) {
        case 0: Control<QPushButton>(*pDlg, "IDOK")->click(); break;
        case 1: QTest::keyClick(Control(*pDlg, "IDC_EDIT_STATUS"), Qt::Key_Escape); break;
        default: pDlg->close(); break;
        }
        const int nLines = pDlg->Dlg().Programmer().GetLinesSent();
        const std::string strDevice = sim.DevicePath();
        pDlg.reset();
        const long long ms = MsSince(start);
        qInfo("run %d: ended after %d lines in %lld ms", n, nLines, ms);
        QVERIFY2(ms < 1000, qPrintable(QString::number(n)));
        QVERIFY(!HoldsDevice(strDevice));
    }
}

namespace {

std::string TempPath(const char* pszName)
{
    return "/tmp/qv_app_" + std::to_string(::getpid()) + "_" + pszName;
}

void WriteText(const std::string& strPath, const std::string& strText, bool bInPlace = false)
{
    std::ofstream(strPath, bInPlace ? std::ios::binary | std::ios::in | std::ios::out : std::ios::binary) << strText;
}

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void SimFlowTest::RecordOutOfPlaceIsRefusedBeforeTheDownloadStarts()
{
    // The board would take the second line for a comment and lack its record.
    const std::string strFile = TempPath("displaced.hex");
    const std::string strRecord = TempPath("displaced.rec");
    WriteText(strFile, ":0300300002337A1E\nxx:0300400002337A0E\n:00000001FF\n");
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--record", strRecord});
    QVERIFY(ConnectBoard(*pDlg));
    Control<QLineEdit>(*pDlg, "IDC_EDIT_FLASH_FILE")->setText(QString::fromStdString(strFile));
    QVERIFY(StartDownload(*pDlg, 0));
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*pDlg).contains(QStringLiteral("Download error.")), 3000);
    const QString strLine = QStringLiteral("\r\nError: line 2 of the HEX file %1: the record starts after \"xx\": its ':' "
                                           "must be the first character of the line; nothing sent.\r\n")
                                .arg(QString::fromStdString(strFile));
    QVERIFY2(LogText(*pDlg).contains(strLine), qPrintable(LogText(*pDlg)));
    QCOMPARE(pDlg->Dlg().Programmer().GetLinesSent(), 0);
    pDlg.reset();
    sim.Stop();
    const std::string strReceived = ReadText(strRecord);
    QVERIFY2(strReceived.find("fF") == std::string::npos, strReceived.c_str());
    std::remove(strFile.c_str());
    std::remove(strRecord.c_str());
}

void SimFlowTest::FileChangedUnderTheDownloadEndsIt()
{
    // 1500 records of 16 bytes, a little over the reader's first 64 KiB block:
    // overwritten in place after line 20, the file is not read on beyond it.
    std::vector<std::uint8_t> data(1500 * 16);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::vector<std::string> records = HexRecords(0, data, 16);
    const std::string strText = HexText(records, "\n");
    std::vector<std::uint8_t> other(data.size(), 0x5A);
    const std::string strFile = TempPath("changing.hex");
    const std::string strRecord = TempPath("changing.rec");
    WriteText(strFile, strText);
    CDemoBackplane sim;
    auto pDlg = Open(sim, {"--record", strRecord});
    QVERIFY(ConnectBoard(*pDlg));
    Control<QLineEdit>(*pDlg, "IDC_EDIT_FLASH_FILE")->setText(QString::fromStdString(strFile));
    QVERIFY(StartDownload(*pDlg, 20));
    WriteText(strFile, HexText(HexRecords(0, other, 16), "\n"), true);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*pDlg).contains(QStringLiteral("Download error.")), 20000);
    // 1489 lines of 44 bytes lie wholly in the first block.
    const QString strLine = QStringLiteral("\r\nError: the HEX file %1 changed while it was sent; nothing after line 1489 "
                                           "went out.\r\n")
                                .arg(QString::fromStdString(strFile));
    QVERIFY2(LogText(*pDlg).contains(strLine), qPrintable(LogText(*pDlg)));
    pDlg.reset();
    sim.Stop();
    std::string strSent;
    for (std::size_t n = 0; n < 1489; ++n)
        strSent += records[n] + "\n";
    const std::string strReceived = ReadText(strRecord);
    const std::size_t nStart = strReceived.find("fF");
    QVERIFY(nStart != std::string::npos);
    QVERIFY2(strReceived.substr(nStart + 2) == strSent, "the board got other bytes than the file's first 1489 lines");
    std::remove(strFile.c_str());
    std::remove(strRecord.c_str());
}

QV_APP_TEST_MAIN(SimFlowTest)
#include "SimFlowTest.moc"
