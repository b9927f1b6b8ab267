// The dialog against a board that misbehaves, played from a pseudo-terminal:
// whatever the board does, the dialog ends up taking the next command, the
// status says what went wrong, and the dialog ends at once when asked. The
// engine's wait limits are shortened so that silence costs a second, not ten.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QPushButton>

#include "AppTestKit.h"
#include "QtMainDlg.h"

namespace {

using std::chrono::milliseconds;

constexpr int SILENCE_STEPS = 800;

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Reads what the dialog sends until `strWant` has come, keeping the dialog's
// events going; everything read.
std::string Await(CPtyPair& peer, const std::string& strWant, int nTimeoutMs = 3000)
{
    std::string strGot;
    const auto start = std::chrono::steady_clock::now();
    while (strGot.find(strWant) == std::string::npos && MsSince(start) < nTimeoutMs) {
        strGot += peer.Read(milliseconds(1));
        QTest::qWait(2);
    }
    return strGot;
}

void Click(CQtMainDlg& dlg, const char* pszButton)
{
    QTest::mouseClick(Control(dlg, pszButton), Qt::LeftButton);
}

// For as long as the time: the dialog's controls and status as after an
// application start (the commands off, "..."), and nothing logged as an error.
bool StaysListening(CQtMainDlg& dlg, int nMs)
{
    if (!QTest::qWaitFor([&] { return EditText(dlg, "IDC_EDIT_STATUS") == QLatin1String("..."); }, 1000))
        return false;
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < nMs) {
        QTest::qWait(50);
        if (Enabled(dlg, "IDC_BTN_GET_VERSION") || Enabled(dlg, "IDC_BTN_DOWNLOAD") ||
            EditText(dlg, "IDC_EDIT_STATUS") != QLatin1String("...") || LogText(dlg).contains(QStringLiteral("Error"))) {
            qWarning("not listening: status %s, log: %s", qPrintable(EditText(dlg, "IDC_EDIT_STATUS")),
                     qPrintable(LogText(dlg)));
            return false;
        }
    }
    return true;
}

}  // namespace

class NoDeadEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CQtMainDlg> Open(CPtyPair& peer) { return Open(QPath(peer)); }
    std::unique_ptr<CQtMainDlg> Open(const QString& strPort)
    {
        g_bClosing = 0;  // an earlier dialog of this test has ended
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, strPort, BinDir() + QStringLiteral("/quorvane"));
        // Before the first wait, which begins as the dialog shows.
        pDlg->Dlg().Programmer().SetWaitLimits(SILENCE_STEPS, 3 * SILENCE_STEPS);
        pDlg->show();
        return pDlg;
    }

    // The board's banner and prompt: the commands are enabled.
    static bool Connect(CQtMainDlg& dlg, CPtyPair& peer)
    {
        peer.Write("[BTL-ZR]\r\n:>");
        const bool bConnected = QTest::qWaitFor([&] {
            return dlg.Dlg().Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND && Enabled(dlg, "IDC_BTN_GET_VERSION");
        }, 3000);
        if (!bConnected)
            qWarning("not connected: state %d status %d, log: %s", dlg.Dlg().Programmer().GetState(),
                     dlg.Dlg().Programmer().GetStatus(), qPrintable(LogText(dlg)));
        return bConnected;
    }

    // Connected, the sample image's download started and accepted: its first line is out.
    static bool StartDownload(CQtMainDlg& dlg, CPtyPair& peer)
    {
        if (!Connect(dlg, peer))
            return false;
        Control<QLineEdit>(dlg, "IDC_EDIT_FLASH_FILE")->setText(SampleHexPath());
        Click(dlg, "IDC_BTN_DOWNLOAD");
        if (Await(peer, "fF").find("fF") == std::string::npos)
            return false;
        peer.Write("f\r\n");
        return Await(peer, "\n").find('\n') != std::string::npos;
    }

    // The operator's Get Version is taken: "vV" reaches the board.
    static bool TakesGetVersion(CQtMainDlg& dlg, CPtyPair& peer)
    {
        // Not while the engine answers a banner: it would drop the command, as it should.
        if (!QTest::qWaitFor([&] {
                return Enabled(dlg, "IDC_BTN_GET_VERSION") && dlg.Dlg().Programmer().GetState() != PROG_STATE_WAIT_FOR_PROMPT;
            }, 3000))
            return false;
        Click(dlg, "IDC_BTN_GET_VERSION");
        const bool bSent = Await(peer, "vV").find("vV") != std::string::npos;
        if (!bSent)
            qWarning("no vV: state %d status %d, log: %s", dlg.Dlg().Programmer().GetState(), dlg.Dlg().Programmer().GetStatus(),
                     qPrintable(LogText(dlg)));
        return bSent;
    }

    // Ends the dialog as the operator does; it must be gone within a second.
    static void Exit(std::unique_ptr<CQtMainDlg>& pDlg)
    {
        const auto start = std::chrono::steady_clock::now();
        Click(*pDlg, "IDOK");
        pDlg.reset();
        QVERIFY2(MsSince(start) < 1000, "the dialog took a second or more to end");
    }

private slots:
    void init() { g_bClosing = 0; }

    // "gG" answered by the bootloader (no valid application): an error the
    // dialog shows and logs, the controls back, and two seconds on (no
    // repeated "gG" in between) a command still taken.
    void FailedApplicationStartLeavesNothingBehind()
    {
        CPtyPair peer;
        auto pDlg = Open(peer);
        CQtMainDlg& dlg = *pDlg;
        QVERIFY(Connect(dlg, peer));
        Click(dlg, "IDC_BTN_START_APPL");
        QVERIFY(Await(peer, "gG").find("gG") != std::string::npos);
        peer.Write("[BTL-ZR]\r\n:>");
        QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error"), 3000);
        QVERIFY2(LogText(dlg).contains(QStringLiteral("Error: the board did not start its application")),
                 qPrintable(LogText(dlg)));
        QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_GET_VERSION"), 1000);
        QVERIFY(Await(peer, "gG", 2300).find("gG") == std::string::npos);
        QVERIFY(TakesGetVersion(dlg, peer));
        Exit(pDlg);
    }

    // A download that the board's restart ended: the old banner does not make
    // the next start ask a running application for the prompt; the running
    // application has the line, so the status stays "..." with Get Version
    // and Download off.
    void ErrorLeavesNoBannerForTheNextStart()
    {
        CPtyPair peer;
        auto pDlg = Open(peer);
        CQtMainDlg& dlg = *pDlg;
        QVERIFY(StartDownload(dlg, peer));
        peer.Write("[BTL-ZR]\r\n:>");
        QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error"), 3000);
        QVERIFY(LogText(dlg).contains(QStringLiteral("Error: the bootloader restarted")));

        QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, "IDC_BTN_START_APPL"), 1000);
        Click(dlg, "IDC_BTN_START_APPL");
        QVERIFY(Await(peer, "gG").find("gG") != std::string::npos);
        peer.Write("g\r\n[SA]\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(CProgrammerProbe::IsListening(dlg.Dlg().Programmer()), 3000);
        QVERIFY2(Await(peer, "iI", 400).find("iI") == std::string::npos, "a prompt request to the application");
        QCOMPARE(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("..."));
        QVERIFY(!Enabled(dlg, "IDC_BTN_DOWNLOAD") && !Enabled(dlg, "IDC_BTN_GET_VERSION"));
        Exit(pDlg);
    }

    // The board falls silent in the middle of a download: "Error: No Response"
    // within the limit, the log says what was awaited, the next command goes out.
    void SilentBoardEndsTheDownloadWithItsCause()
    {
        CPtyPair peer;
        auto pDlg = Open(peer);
        CQtMainDlg& dlg = *pDlg;
        QVERIFY(StartDownload(dlg, peer));
        peer.Write(".");
        const auto start = std::chrono::steady_clock::now();
        QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error: No Response"), 5000);
        QVERIFY(MsSince(start) < SILENCE_STEPS + 1500);
        QVERIFY(LogText(dlg).contains(QStringLiteral("while waiting for the answer to line 2 of ")));
        QVERIFY(TakesGetVersion(dlg, peer));
        Exit(pDlg);
    }

    // The board is switched on long after the dialog opened (three times the
    // silence limit), and its application then runs without a word for as
    // long: listening is no operation, so neither is an error, the commands
    // stay off until the bootloader announces itself, and it is found.
    void LateBoardIsFoundAfterTheStartAndAfterTheApplication()
    {
        CPtyPair peer;
        auto pDlg = Open(peer);
        CQtMainDlg& dlg = *pDlg;
        QVERIFY(StaysListening(dlg, 3 * SILENCE_STEPS));
        QCOMPARE(EditText(dlg, "IDC_EDIT_ACTION"), QStringLiteral("- Wait for bootloader"));
        QVERIFY(Connect(dlg, peer));

        Click(dlg, "IDC_BTN_START_APPL");
        QVERIFY(Await(peer, "gG").find("gG") != std::string::npos);
        peer.Write("g\r\n[SA]\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(CProgrammerProbe::IsListening(dlg.Dlg().Programmer()), 3000);
        QVERIFY(StaysListening(dlg, 3 * SILENCE_STEPS));
        QVERIFY(Enabled(dlg, "IDC_BTN_START_APPL") && Enabled(dlg, "IDC_BTN_RESET_CONNECT"));
        // The board is reset by hand: its bootloader is back.
        QVERIFY(Connect(dlg, peer));
        QVERIFY(TakesGetVersion(dlg, peer));
        Exit(pDlg);
    }

    // The cable is pulled (the device goes) and plugged in again (a new device
    // behind the same name), twice: every command says the device is gone,
    // and once it is back Reset + Con, the next time Connect, opens it again,
    // without a restart of the dialog.
    void HangUpAndTheDeviceComingBack()
    {
        const std::string strLink = "/tmp/qv_nodeadend_" + std::to_string(getpid()) + ".tty";
        auto pPeer = std::make_unique<CPtyPair>();
        ::unlink(strLink.c_str());
        QVERIFY(::symlink(pPeer->SlavePath().c_str(), strLink.c_str()) == 0);
        const QString qLink = QString::fromStdString(strLink);
        auto pDlg = Open(qLink);
        CQtMainDlg& dlg = *pDlg;
        QVERIFY(Connect(dlg, *pPeer));

        for (const char* pszReopen : {"IDC_BTN_RESET_CONNECT", "IDC_BTN_CONNECT"}) {
            const QString qPort = QString::fromStdString(pPeer->SlavePath()) + QStringLiteral(" (") + qLink +
                                  QLatin1Char(')');
            QVERIFY2(LogText(dlg).contains(QStringLiteral("Serial port opened...\r\nPort ") + qPort +
                                           QStringLiteral(", 115200 baud 8N1.\r\n")),
                     qPrintable(LogText(dlg)));
            const QString strWayOn = QStringLiteral("\r\nOnce it is back, Reset + Con or Connect opens it again.\r\n");
            pPeer->Close();
            QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error: Comport"), 2000);
            QTRY_VERIFY_WITH_TIMEOUT(LogText(dlg).contains(QStringLiteral("\r\nThe device ") + qPort +
                                                           QStringLiteral(" has gone away.") + strWayOn),
                                     2000);
            for (const char* pszCommand : {"IDC_BTN_GET_VERSION", "IDC_BTN_DOWNLOAD", "IDC_BTN_START_APPL"}) {
                QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, pszCommand), 1000);
                Click(dlg, pszCommand);
                QVERIFY2(LogText(dlg).endsWith(QStringLiteral("\r\nCommand not taken: the device ") + qPort +
                                               QStringLiteral(" has gone away.") + strWayOn),
                         pszCommand);
            }
            QVERIFY(!LogText(dlg).contains(QStringLiteral("Busy")));
            // Not back yet: the port does not open, and nothing is sent.
            Click(dlg, pszReopen);
            QVERIFY2(LogText(dlg).contains(QStringLiteral("Unable to open the serial port!\r\nThe device ") + qLink +
                                           QStringLiteral(" cannot be found")),
                     qPrintable(LogText(dlg)));
            QVERIFY(!dlg.Dlg().Programmer().IsPortOpen());

            // Plugged in again: the same name, a new device.
            pPeer = std::make_unique<CPtyPair>();
            ::unlink(strLink.c_str());
            QVERIFY(::symlink(pPeer->SlavePath().c_str(), strLink.c_str()) == 0);
            // The board answers the first thing it gets (the reset frame, or
            // the connect request) with its banner, and a prompt request with
            // its prompt.
            QTimer board;
            bool bAnnounced = false;
            QObject::connect(&board, &QTimer::timeout, &dlg, [&] {
                const std::string strGot = pPeer->Read(std::chrono::milliseconds(0));
                if (strGot.find("iI") != std::string::npos) {
                    pPeer->Write(":>");
                } else if (!strGot.empty() && !bAnnounced) {
                    pPeer->Write("[BTL-ZR]\r\n:>");
                    bAnnounced = true;
                }
            });
            board.start(5);
            Click(dlg, pszReopen);
            QTRY_VERIFY_WITH_TIMEOUT(dlg.Dlg().Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND &&
                                         Enabled(dlg, "IDC_BTN_GET_VERSION"),
                                     3000);
            QTest::qWait(200);  // whatever else the reopening sent has been answered
            board.stop();
            QVERIFY(TakesGetVersion(dlg, *pPeer));
        }
        Exit(pDlg);
        ::unlink(strLink.c_str());
    }

    // Paths that name no regular file are refused before the board hears of
    // them, and the dialog still ends at once.
    void PathThatIsNoRegularFileIsRefusedAtOnce()
    {
        const std::string strFifo = "/tmp/qv_nodeadend_" + std::to_string(getpid()) + ".fifo";
        ::unlink(strFifo.c_str());
        QVERIFY(::mkfifo(strFifo.c_str(), 0600) == 0);
        for (const std::string& strPath : {std::string("/dev/zero"), strFifo, std::string("/nonexistent/x.hex")}) {
            CPtyPair peer;
            auto pDlg = Open(peer);
            CQtMainDlg& dlg = *pDlg;
            QVERIFY(Connect(dlg, peer));
            Control<QLineEdit>(dlg, "IDC_EDIT_FLASH_FILE")->setText(QString::fromStdString(strPath));
            Click(dlg, "IDC_BTN_DOWNLOAD");
            QTRY_COMPARE_WITH_TIMEOUT(EditText(dlg, "IDC_EDIT_STATUS"), QStringLiteral("Error"), 2000);
            QVERIFY2(Await(peer, "fF", 200).find("fF") == std::string::npos, strPath.c_str());
            QVERIFY2(LogText(dlg).contains(QString::fromStdString("Error: the HEX file " + strPath)), strPath.c_str());
            QVERIFY(TakesGetVersion(dlg, peer));
            Exit(pDlg);
        }
        ::unlink(strFifo.c_str());
    }
};

QV_APP_TEST_MAIN(NoDeadEndTest)
#include "NoDeadEndTest.moc"
