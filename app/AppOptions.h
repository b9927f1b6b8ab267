// The command line of the dialog: -p/--port DEVICE, -d/--demo, --fast,
// -h/--help, -V/--version, taken by Qt's QCommandLineParser in getopt_long's
// forms, as quorvane-cli and backplane-sim take theirs: short options bundled
// or with their value attached, "--port=DEVICE", long options by any prefix
// that only one of them begins with, "--" ending the options. Qt's own
// options (-platform NAME, -style NAME, -display NAME ...) are let through
// for QApplication, so the whole command line is judged before any display
// is opened: --help, --version and bad usage are answered without one.
//
// ParseAppOptions touches nothing but its arguments and never prints; the
// default port from the environment (QUORVANE_PORT) is the caller's to put
// into the options first, and --port replaces it.
#pragma once

#include <QString>
#include <QStringList>

class CAppOptions {
public:
    virtual ~CAppOptions() = default;

    QString m_strPort = QStringLiteral("COM2");
    bool m_bDemo = false;
    // The engine's reply-driven mode: each HEX line goes out as soon as the
    // board's reply comes, instead of on the ticks after it.
    bool m_bFast = false;
};

enum class EAppParse { RUN, HELP, VERSION, FAILED };

// QUORVANE_PORT, when set and not empty, in place of COM2.
void ApplyEnvironmentPort(const char* pszValue, CAppOptions& options);

// Reads arguments[1..] (the program's own and Qt's); on FAILED strError says
// why, in one line.
EAppParse ParseAppOptions(const QStringList& arguments, CAppOptions& options, QString& strError);

const char* AppUsageText();
