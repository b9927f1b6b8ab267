// The dialog's port on its command line: QUORVANE_PORT as its default,
// --port over it, --version without a display. (What the log says when the
// port does not open is a rule: DialogRulesTest.)
#include <QProcess>
#include <QRegularExpression>

#include "AppOptions.h"
#include "AppTestKit.h"
#include "QtMainDlg.h"

class PortOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { g_bClosing = 0; }
    void EnvironmentPortIsTheDefaultAndPortWins();
    void VersionIsAnsweredWithoutADisplay();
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

QV_APP_TEST_MAIN(PortOptionsTest)
#include "PortOptionsTest.moc"
