// quorvane: the operator dialog. See AppOptions.cpp for the command line.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "AppOptions.h"
#include "DemoBackplane.h"
#include "MainApp.h"
#include "MainDlg.h"
#include "QtText.h"
#include "PortAuto.h"
#include "QvVersion.h"
#include "StdDescriptors.h"

namespace {

// Whether to go on, and otherwise with which exit code.
struct SCheck {
    bool bRun = true;
    int nExit = 0;
};

SCheck CheckOptions(const QStringList& arguments, CAppOptions& options)
{
    QString strError;
    switch (ParseAppOptions(arguments, options, strError)) {
    case EAppParse::HELP:
        std::fputs(AppUsageText(), stdout);
        return {false, 0};
    case EAppParse::VERSION:
        std::printf("quorvane %s\n", QV_VERSION);
        return {false, 0};
    case EAppParse::FAILED:
        std::fprintf(stderr, "quorvane: %s; try 'quorvane --help'\n", qPrintable(strError));
        return {false, 1};
    case EAppParse::RUN:
        break;
    }
    return {};
}

// The port "auto": the one USB serial port present. Without one the dialog
// still opens, and says in its log what it found instead (strNote).
void ChooseAutoPort(QString& strPort, QString& strNote)
{
    const CAutoPort choice = ResolveAutoPort(CPortScan());
    if (choice.Found()) {
        strPort = QString::fromStdString(choice.Device());
        std::printf("quorvane: port auto: %s\n", DescribePort(choice.m_port).c_str());
        std::fflush(stdout);
        return;
    }
    strNote = QStringLiteral("Port auto: ") + QString::fromStdString(choice.Message());
    std::fprintf(stderr, "quorvane: port auto: %s", choice.Message().c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file: a closed 0, 1 or 2 must not become the port.
    if (!MakeStandardDescriptorsSafe())
        return 1;
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    CAppOptions options;
    ApplyEnvironmentPort(std::getenv("QUORVANE_PORT"), options);
    // The whole command line, Qt's options included, before Qt opens a display.
    if (const SCheck check = CheckOptions(rawArguments, options); !check.bRun)
        return check.nExit;

    QApplication app(argc, argv);

    // Declared before the dialog runs, so the simulator ends after the dialog
    // has closed its side of the line.
    CDemoBackplane demo;
    if (options.m_bDemo) {
        const QString strSim = ToQString(CMainDlg::ExecutableDir(ToWString(QCoreApplication::applicationFilePath()))) +
                               QStringLiteral("backplane-sim");
        std::string strDemoError;
        if (!demo.Start(strSim.toStdString(), {"--baud", "115200"}, strDemoError)) {
            std::fprintf(stderr, "quorvane: cannot start the simulated backplane: %s\n", strDemoError.c_str());
            return 1;
        }
        options.m_strPort = QString::fromStdString(demo.DevicePath());
        std::printf("quorvane: demo: simulated backplane on %s; press \"Reset + Con\", \"Get Version\", "
                    "\"Download\", \"Start Appl.\"\n",
                    demo.DevicePath().c_str());
        std::fflush(stdout);
    }

    QString strPortNote;
    if (!options.m_bDemo && options.m_strPort == QLatin1String("auto"))
        ChooseAutoPort(options.m_strPort, strPortNote);
    theApp.InitInstance(options.m_strPort, strPortNote, options.m_bFast);
    return 0;
}
