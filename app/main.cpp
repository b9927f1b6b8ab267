// quorvane: the operator dialog. See AppOptions.cpp for the command line.
#include <cstdio>

#include <QApplication>

#include "AppOptions.h"
#include "DemoBackplane.h"
#include "MainApp.h"
#include "MainDlg.h"
#include "StdDescriptors.h"

namespace {

// Whether to go on, and otherwise with which exit code.
struct SCheck {
    bool bRun = true;
    int nExit = 0;
};

SCheck CheckOptions(const QStringList& arguments, CAppOptions& options, bool bOwnOnly)
{
    QString strError;
    switch (ParseAppOptions(arguments, options, strError, bOwnOnly)) {
    case EAppParse::HELP:
        std::fputs(AppUsageText(), stdout);
        return {false, 0};
    case EAppParse::FAILED:
        std::fprintf(stderr, "quorvane: %s\n%s", qPrintable(strError), AppUsageText());
        return {false, 1};
    case EAppParse::RUN:
        break;
    }
    return {};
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
    if (const SCheck check = CheckOptions(rawArguments, options, true); !check.bRun)
        return check.nExit;

    QApplication app(argc, argv);
    options = CAppOptions();
    if (const SCheck check = CheckOptions(QCoreApplication::arguments(), options, false); !check.bRun)
        return check.nExit;

    // Declared before the dialog runs, so the simulator ends after the dialog
    // has closed its side of the line.
    CDemoBackplane demo;
    if (options.m_bDemo) {
        const QString strSim =
            CMainDlg::ExecutableDir(QCoreApplication::applicationFilePath()) + QStringLiteral("backplane-sim");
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

    theApp.InitInstance(options.m_strPort);
    return 0;
}
