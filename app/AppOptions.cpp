/*
 * Turns the command line into a CAppOptions in two passes. OwnArguments first walks the words from
 * left to right, drops what Qt itself takes, spells long options out in full and stops at once on
 * help, version or an unknown option. ParseAppOptions then gives the remaining words to
 * QCommandLineParser, which pairs options with values, and checks for stray words, an empty port
 * and --demo together with --port. Both passes read APP_OPTIONS, so they agree on which options
 * take a value.
 */
#include "AppOptions.h"

#include <cstring>

#include <QCommandLineParser>

namespace {

struct SAppOption {
    const char* szShort;  // "" for none
    const char* szLong;
    const char* szValue;  // "" for an option that takes none
};

// The dialog's own options, as --help lists them.
constexpr SAppOption APP_OPTIONS[] = {
    {"p", "port", "DEVICE"}, {"d", "demo", ""}, {"", "fast", ""}, {"h", "help", ""}, {"V", "version", ""},
};

// Qt's own options (QGuiApplication, QApplication, the xcb platform), which
// QApplication takes out of the command line; Qt takes each with one dash or two.
constexpr const char* QT_OPTIONS_WITH_VALUE[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session", "geometry", "icon", "title", "style", "stylesheet", "display", "name", "visual",
};
constexpr const char* QT_FLAGS[] = {"reverse", "testability", "widgetcount", "dograb", "nograb"};
// Forms with the value in the same word, compared as prefixes: "-style=fusion" counts as one word,
// while "-style fusion" is found in the list above and counts as two.
constexpr const char* QT_OPTIONS_ATTACHED[] = {"qmljsdebugger=", "style=", "stylesheet="};

template <std::size_t N>
bool IsOneOf(const QString& strName, const char* const (&names)[N])
{
    for (const char* szName : names) {
        if (strName == QLatin1String(szName))
            return true;
    }
    return false;
}

// How many words a Qt option at arguments[i] takes (itself and its value); 0: none of Qt's.
qsizetype QtOptionWords(const QStringList& arguments, qsizetype i)
{
    const QString& strArg = arguments[i];
    if (!strArg.startsWith(QLatin1Char('-')) || strArg.size() < 2)
        return 0;
    const QString strName = strArg.mid(strArg.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const char* szPrefix : QT_OPTIONS_ATTACHED) {
        if (strName.startsWith(QLatin1String(szPrefix)))
            return 1;
    }
    if (IsOneOf(strName, QT_FLAGS))
        return 1;
    // At the end of the line a missing value is not counted, so the caller's index does not step
    // over a word that isn't there.
    if (IsOneOf(strName, QT_OPTIONS_WITH_VALUE))
        return i + 1 < arguments.size() ? 2 : 1;
    return 0;
}

const SAppOption* FindShort(QChar c)
{
    for (const SAppOption& option : APP_OPTIONS) {
        if (*option.szShort != '\0' && c == QLatin1Char(option.szShort[0]))
            return &option;
    }
    return nullptr;
}

// The long option a name stands for: itself, or the one option it is a prefix
// of, as getopt_long takes them. Null when none or several (strError says which).
const SAppOption* FindLong(const QString& strName, QString& strError)
{
    QList<const SAppOption*> matches;
    for (const SAppOption& option : APP_OPTIONS) {
        if (strName == QLatin1String(option.szLong))
            return &option;
        // "--=x" yields an empty name, which every option begins with; without this test it would
        // be reported as ambiguous, not as unknown. With this table one letter is enough: "--p"
        // gives port.
        if (!strName.isEmpty() && QLatin1String(option.szLong).startsWith(strName))
            matches.append(&option);
    }
    if (matches.size() == 1)
        return matches.front();
    if (matches.isEmpty()) {
        strError = QStringLiteral("unknown option --%1").arg(strName);
        return nullptr;
    }
    QStringList names;
    for (const SAppOption* pOption : matches)
        names << QStringLiteral("--") + QLatin1String(pOption->szLong);
    strError = QStringLiteral("option --%1 is ambiguous (%2)").arg(strName, names.join(QStringLiteral(", ")));
    return nullptr;
}

// HELP or VERSION for those options, RUN for the others.
EAppParse Answer(const SAppOption& option)
{
    // Compared by the long names in APP_OPTIONS, so renaming either option there means changing it
    // here too.
    if (std::strcmp(option.szLong, "help") == 0)
        return EAppParse::HELP;
    return std::strcmp(option.szLong, "version") == 0 ? EAppParse::VERSION : EAppParse::RUN;
}

// The command line for QCommandLineParser: Qt's own options out, each long
// option by its whole name. Read from the left, as getopt_long does: --help
// and --version answer at once, a word that is none of the options (or a
// prefix of several) fails with strError.
EAppParse OwnArguments(const QStringList& arguments, QStringList& own, QString& strError)
{
    own = QStringList{arguments.value(0)};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& strArg = arguments[i];
        // The "--" goes along, so the parser too reads the words behind it as plain arguments: "--
        // --help" ends as an unexpected argument, not as help.
        if (strArg == QLatin1String("--")) {
            own += arguments.mid(i);
            return EAppParse::RUN;
        }
        // Qt's names are tried before the bundles, or "-platform" would be read as -p with the
        // value "latform". For "-platform offscreen" at i = 1 the result is 2, so i becomes 2 here
        // and the loop goes on at 3.
        if (const qsizetype nQtWords = QtOptionWords(arguments, i)) {
            i += nQtWords - 1;
            continue;
        }
        if (strArg.startsWith(QLatin1String("--"))) {
            const qsizetype nEq = strArg.indexOf(QLatin1Char('='));
            // In "--po=COM3" nEq is 4, so mid(2, 2) gives "po"; without a "=" the length -1 takes
            // the rest.
            const SAppOption* pOption = FindLong(strArg.mid(2, nEq < 0 ? -1 : nEq - 2), strError);
            if (!pOption)
                return EAppParse::FAILED;
            if (Answer(*pOption) != EAppParse::RUN)
                return Answer(*pOption);
            // QCommandLineParser knows no prefixes, so "--po=COM3" becomes "--port=COM3". A value
            // tied to a flag, as in "--demo=1", is passed on too, for the parser to turn down.
            own << QStringLiteral("--") + QLatin1String(pOption->szLong) + (nEq < 0 ? QString() : strArg.mid(nEq));
            // Its value is the next word, whatever it looks like.
            if (nEq < 0 && *pOption->szValue != '\0' && i + 1 < arguments.size())
                own << arguments[++i];
            continue;
        }
        // Plain words and a lone "-" are passed on without complaint, so a later --help still
        // answers; ParseAppOptions reports them after this pass.
        own << strArg;
        if (!strArg.startsWith(QLatin1Char('-')) || strArg.size() == 1)
            continue;
        // A bundle: the option that takes a value takes the rest, or the next word.
        for (qsizetype n = 1; n < strArg.size(); ++n) {
            const SAppOption* pOption = FindShort(strArg[n]);
            if (!pOption) {
                strError = QStringLiteral("unknown option -%1").arg(strArg[n]);
                return EAppParse::FAILED;
            }
            if (Answer(*pOption) != EAppParse::RUN)
                return Answer(*pOption);
            // The break keeps a value's letters from being read as options: in "-pCOM3" the walk
            // ends at p. In "-dp COM3" p is the last letter, so the next word is copied
            // unexamined, even if it begins with a dash.
            if (*pOption->szValue != '\0') {
                if (n + 1 == strArg.size() && i + 1 < arguments.size())
                    own << arguments[++i];
                break;
            }
        }
    }
    return EAppParse::RUN;
}

// Qt's "Unknown option 'x'." in the form of the other two programs' messages.
QString OneLine(QString strText)
{
    // Trimmed first, so that a newline at the end neither hides the full stop nor turns into "; ".
    strText = strText.trimmed();
    if (strText.endsWith(QLatin1Char('.')))
        strText.chop(1);
    if (!strText.isEmpty())
        strText[0] = strText[0].toLower();
    return strText.replace(QLatin1Char('\n'), QStringLiteral("; "));
}

}  // namespace

// Written by hand, not built from APP_OPTIONS; a changed option has to be entered in both.
const char* AppUsageText()
{
    return "Usage: quorvane [-p DEVICE|auto] [--fast]\n"
           "  or:  quorvane --demo [--fast]\n"
           "The operator dialog that reprograms a backplane controller board over a serial\n"
           "line: it resets the board into its bootloader, connects, reads the\n"
           "bootloader's version, downloads an Intel HEX image into flash and starts the\n"
           "board's application.\n"
           "\n"
           "Options:\n"
           "  -p, --port DEVICE     serial port: a device path, COMn for /dev/ttyS(n-1), or\n"
           "                        auto for the one USB serial port present (default\n"
           "                        $QUORVANE_PORT, else COM2, as the original panel)\n"
           "  -d, --demo            start the simulated backplane (backplane-sim, next to\n"
           "                        this program) on a pseudo-terminal and connect to it;\n"
           "                        it ends with the dialog\n"
           "      --fast            send each HEX line as soon as the board's reply comes,\n"
           "                        instead of on the 1 ms tick after it (the original's\n"
           "                        pace)\n"
           "  -h, --help            this text\n"
           "  -V, --version         the version of this program\n"
           "Short options may be bundled (-dV); long ones take their value after '=' or\n"
           "apart, and may be shortened to any prefix that only one of them begins with\n"
           "(--po); '--' ends the options. Qt's own options (-platform NAME, -style NAME,\n"
           "-display NAME ...) are taken too.\n"
           "\n"
           "Exit status:\n"
           "  0    the dialog was closed (or --help, --version)\n"
           "  1    bad usage, or the simulated backplane of --demo could not be started\n"
           "\n"
           "Environment:\n"
           "  QUORVANE_PORT         the port when --port is not given\n"
           "  QT_QPA_PLATFORM       Qt's platform, e.g. offscreen (no display needed)\n"
           "\n"
           "Examples:\n"
           "  quorvane --port auto\n"
           "  quorvane --port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
           "  quorvane --demo\n";
}

void ApplyEnvironmentPort(const char* pszValue, CAppOptions& options)
{
    if (pszValue != nullptr && *pszValue != '\0')
        options.m_strPort = QString::fromLocal8Bit(pszValue);
}

// HELP and VERSION leave options as it was; a FAILED from the later checks may leave it partly
// changed. strError is written only on FAILED.
EAppParse ParseAppOptions(const QStringList& arguments, CAppOptions& options, QString& strError)
{
    QStringList own;
    if (const EAppParse eFirst = OwnArguments(arguments, own, strError); eFirst != EAppParse::RUN)
        return eFirst;

    QCommandLineParser parser;
    // Has to agree with the letter-by-letter walk in OwnArguments, where a single-dash word is a
    // bundle and not a long name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const SAppOption& option : APP_OPTIONS) {
        QStringList names{QLatin1String(option.szLong)};
        if (*option.szShort != '\0')
            names.prepend(QLatin1String(option.szShort));
        // A value name that is not empty is what makes Qt expect a value.
        parser.addOption(QCommandLineOption(names, QString(), QLatin1String(option.szValue)));
    }
    // parse, unlike process, neither prints nor exits. Unknown names have been turned down by now;
    // what can still fail is, for example, a "-p" with no word after it.
    if (!parser.parse(own)) {
        strError = OneLine(parser.errorText());
        return EAppParse::FAILED;
    }
    if (!parser.positionalArguments().isEmpty()) {
        strError = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().front());
        return EAppParse::FAILED;
    }
    if (parser.isSet(QStringLiteral("port"))) {
        // Of several ports the last one counts; "--port=" gives an empty name.
        options.m_strPort = parser.values(QStringLiteral("port")).back();
        if (options.m_strPort.isEmpty()) {
            strError = QStringLiteral("option --port needs a device name");
            return EAppParse::FAILED;
        }
    }
    options.m_bDemo = parser.isSet(QStringLiteral("demo"));
    options.m_bFast = parser.isSet(QStringLiteral("fast"));
    // Asks the parser, not m_strPort, which holds a default or the environment's port even without
    // --port; those do not clash with --demo.
    if (options.m_bDemo && parser.isSet(QStringLiteral("port"))) {
        strError = QStringLiteral("--demo brings its own port; it cannot be combined with --port");
        return EAppParse::FAILED;
    }
    return EAppParse::RUN;
}
