/*
 * Turns the command line and the environment's port value into a CAppOptions. ApplyEnvironmentPort
 * has to run before ParseAppOptions, because each simply overwrites m_strPort and the later one
 * wins. The parser walks the arguments once from left to right, writes into the options as it
 * goes, and stops at the first help request, version request or error, so the options can be half
 * filled unless it returns RUN.
 */
#include "AppOptions.h"

const char* AppUsageText()
{
    return "Usage: quorvane [--port DEVICE | --demo] [--fast]\n"
           "The operator dialog that reprograms the backplane over a serial line.\n"
           "\n"
           "  --port DEVICE  serial device to use instead of $QUORVANE_PORT or, without\n"
           "                 it, COM2 (/dev/ttyS1), e.g. /dev/ttyUSB0; COMn stands for\n"
           "                 /dev/ttyS(n-1), auto for the one USB serial port present\n"
           "  --demo         start the simulated backplane (backplane-sim, next to\n"
           "                 this program) on a pseudo-terminal and connect to it;\n"
           "                 it ends with the dialog\n"
           "  --fast         send each HEX line as soon as the board's reply comes,\n"
           "                 instead of on the 1 ms tick after it (the original's pace)\n"
           "  --help         show this text\n"
           "  --version      show the version of this program\n"
           "\n"
           "Environment:\n"
           "  QUORVANE_PORT  the port when --port is not given\n";
}

void ApplyEnvironmentPort(const char* pszValue, CAppOptions& options)
{
    // An unset variable (null) and an empty one both leave the port that was already in the
    // options.
    if (pszValue != nullptr && *pszValue != '\0')
        options.m_strPort = QString::fromLocal8Bit(pszValue);
}

EAppParse ParseAppOptions(const QStringList& arguments, CAppOptions& options, QString& strError, bool bOwnOnly)
{
    bool bPortGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& strArg = arguments[i];
        // Skips "-platform" and its value alike, and also "-h", which is therefore answered only
        // when bOwnOnly is false.
        if (bOwnOnly && !strArg.startsWith(QLatin1String("--")))
            continue;
        if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h"))
            return EAppParse::HELP;
        if (strArg == QLatin1String("--version"))
            return EAppParse::VERSION;
        if (strArg == QLatin1String("--demo")) {
            options.m_bDemo = true;
        } else if (strArg == QLatin1String("--fast")) {
            options.m_bFast = true;
        } else if (strArg == QLatin1String("--port") || strArg.startsWith(QLatin1String("--port="))) {
            QString strValue;
            if (strArg == QLatin1String("--port")) {
                if (i + 1 >= arguments.size()) {
                    strError = QStringLiteral("option --port needs a device name");
                    return EAppParse::FAILED;
                }
                // Advancing i consumes the value, so the loop doesn't see the device name again
                // and report it as an unexpected argument.
                strValue = arguments[++i];
            } else {
                // 7 is the length of "--port=", so "--port=/dev/ttyUSB0" gives "/dev/ttyUSB0".
                strValue = strArg.mid(7);
            }
            // Catches "--port=" with nothing behind it as well as an empty separate argument.
            if (strValue.isEmpty()) {
                strError = QStringLiteral("option --port needs a device name");
                return EAppParse::FAILED;
            }
            options.m_strPort = strValue;
            // Remembered apart from m_strPort, which is filled by default or from the environment
            // and so can't tell whether --port was given.
            bPortGiven = true;
        } else if (strArg.startsWith(QLatin1Char('-'))) {
            strError = QStringLiteral("unknown option '%1'").arg(strArg);
            return EAppParse::FAILED;
        } else {
            strError = QStringLiteral("unexpected argument '%1'").arg(strArg);
            return EAppParse::FAILED;
        }
    }
    // Checked after the loop so that the two options conflict in either order; a port from the
    // environment doesn't count.
    if (options.m_bDemo && bPortGiven) {
        strError = QStringLiteral("--demo brings its own port; it cannot be combined with --port");
        return EAppParse::FAILED;
    }
    return EAppParse::RUN;
}
