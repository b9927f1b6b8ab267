// The dialog's port: QUORVANE_PORT as its default, --port over it, --version;
// and, when the port does not open, the log line beneath the engine's own
// that names the device and why, for the failures an operator meets.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AppOptions.h"
#include "AppTestKit.h"
#include "MainDlg.h"

class PortOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { g_bClosing = 0; }
    void EnvironmentPortIsTheDefaultAndPortWins();
    void VersionIsAnsweredWithoutADisplay();
    void FailedOpenNamesTheDeviceAndWhy();
};

void PortOptionsTest::EnvironmentPortIsTheDefaultAndPortWins()
{
    struct SCase {
        const char* environment;  // null: not set
        QStringList args;
        EAppParse result;
        const char* port;
    };
    const SCase cases[] = {
        {nullptr, {}, EAppParse::RUN, "COM2"},
        {"", {}, EAppParse::RUN, "COM2"},
        {"/dev/ttyACM0", {}, EAppParse::RUN, "/dev/ttyACM0"},
        {"/dev/ttyACM0", {"--port", "/dev/ttyUSB1"}, EAppParse::RUN, "/dev/ttyUSB1"},
        {"/dev/ttyACM0", {"--port=auto"}, EAppParse::RUN, "auto"},
        // The demo brings its own port; a default from the environment does not stand in its way.
        {"/dev/ttyACM0", {"--demo"}, EAppParse::RUN, "/dev/ttyACM0"},
        {"/dev/ttyACM0", {"--version", "--bogus"}, EAppParse::VERSION, ""},
    };
    for (const SCase& c : cases) {
        CAppOptions options;
        ApplyEnvironmentPort(c.environment, options);
        QString strError;
        const EAppParse result = ParseAppOptions(QStringList{QStringLiteral("quorvane")} + c.args, options, strError);
        const QByteArray name = c.args.join(QLatin1Char(' ')).toUtf8();
        QVERIFY2(result == c.result, name);
        if (result == EAppParse::RUN)
            QCOMPARE(options.m_strPort, QString::fromLatin1(c.port));
    }
}

// --help, --version and bad usage are answered before Qt looks for a display
// (which, with none, would abort the program).
void PortOptionsTest::VersionIsAnsweredWithoutADisplay()
{
    struct SCase {
        QStringList args;
        int nExit;
        const char* out;  // a pattern for standard output
        const char* err;  // and for standard error
    };
    const SCase cases[] = {
        {{"--version"}, 0, "^quorvane \\d+\\.\\d+\\.\\d+\\n$", "^$"},
        {{"-V"}, 0, "^quorvane \\d+\\.\\d+\\.\\d+\\n$", "^$"},
        {{"-platform", "xcb", "--vers"}, 0, "^quorvane \\d+\\.\\d+\\.\\d+\\n$", "^$"},
        {{"-h"}, 0, "^Usage: quorvane ", "^$"},
        {{"--bogus"}, 1, "^$", "^quorvane: unknown option --bogus; try 'quorvane --help'\\n$"},
        {{"-p"}, 1, "^$", "^quorvane: missing value after '-p'; try 'quorvane --help'\\n$"},
    };
    for (const SCase& c : cases) {
        QProcess dialog;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        dialog.setProcessEnvironment(environment);
        dialog.start(BinDir() + QStringLiteral("/quorvane"), c.args);
        QVERIFY(dialog.waitForFinished(10000));
        const QByteArray name = c.args.join(QLatin1Char(' ')).toUtf8();
        QVERIFY2(dialog.exitStatus() == QProcess::NormalExit, name);
        QCOMPARE(dialog.exitCode(), c.nExit);
        const QString strOut = QString::fromUtf8(dialog.readAllStandardOutput());
        const QString strErr = QString::fromUtf8(dialog.readAllStandardError());
        QVERIFY2(QRegularExpression(QLatin1String(c.out)).match(strOut).hasMatch(), qPrintable(name + ": " + strOut));
        QVERIFY2(QRegularExpression(QLatin1String(c.err)).match(strErr).hasMatch(), qPrintable(name + ": " + strErr));
    }
}

void PortOptionsTest::FailedOpenNamesTheDeviceAndWhy()
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("not-a-tty"));
    QFile(strFile).open(QIODevice::WriteOnly);
    // A terminal that another program holds, as a second dialog would.
    CPtyPair held;
    const int nHolder = open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(nHolder >= 0);
    QVERIFY(flock(nHolder, LOCK_EX | LOCK_NB) == 0);

    struct SCase {
        QString port;
        QString note;
        QString logged;  // beneath "Unable to open the serial port!"
    };
    const SCase cases[] = {
        {QStringLiteral("/dev/qv-no-such-tty"), QString(),
         QStringLiteral("The device /dev/qv-no-such-tty cannot be found (No such file or directory).")},
        {QStringLiteral("COM40"), QString(),
         QStringLiteral("The device /dev/ttyS39 cannot be found (No such file or directory).")},
        {strFile, QString(), QStringLiteral("The device ") + strFile + QStringLiteral(" is not a serial port.")},
        {QPath(held), QString(), QStringLiteral("The device ") + QPath(held) +
                                      QStringLiteral(" is in use by another program.")},
        // The port "auto" that found nothing: what was found instead, line by line.
        {QStringLiteral("auto"),
         QStringLiteral("Port auto: no USB serial port found; other serial ports:\n  /dev/ttyS0  (serial)\n"),
         QStringLiteral("Port auto: no USB serial port found; other serial ports:\r\n  /dev/ttyS0  (serial)")},
    };
    for (const SCase& c : cases) {
        CMainDlg dlg(nullptr, c.port, QStringLiteral("/opt/Tools/quorvane"));
        dlg.SetPortNote(c.note);
        dlg.show();
        QVERIFY(!dlg.IsPortOpened());
        QCOMPARE(LogText(dlg), QStringLiteral("Unable to open the serial port!\r\n") + c.logged + QStringLiteral("\r\n"));
        dlg.done(0);
    }
    close(nHolder);
}

QV_APP_TEST_MAIN(PortOptionsTest)
#include "PortOptionsTest.moc"
