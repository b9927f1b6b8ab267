// The command line of the dialog: --port DEVICE, --demo, --fast, --help, --version.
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

// Reads arguments[1..]; on FAILED strError says why. With bOwnOnly only the
// "--" options are looked at: the first pass, before Qt has taken its own
// options (-platform, -style ...) out of the command line, so that --help and
// a wrong option are answered even where no display can be opened.
EAppParse ParseAppOptions(const QStringList& arguments, CAppOptions& options, QString& strError,
                          bool bOwnOnly = false);

const char* AppUsageText();
