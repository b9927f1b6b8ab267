/*
 * Turns the argument vector into a CCliOptions in one pass from left to right. Words are looked up
 * in COMMAND_WORDS and appended as steps in the order typed, while options are checked by small
 * parsers and stored at once, so a repeated option keeps its last value. The first error ends the
 * pass with its text in strError and leaves whatever was stored before it in the options. Rules
 * that concern the command line as a whole are checked after the loop.
 */
#include "CliOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The limit itself is accepted. It also keeps the value within what CCliSession::WaitFor can
// convert to clock ticks; something like 1e300 would overflow there.
constexpr double MAX_TIMEOUT_SECONDS = 24 * 3600.0;
// Must stay a single digit, because ParseUnit reads exactly one character. The "0 to 4" of the
// error message and the help text are written out separately.
constexpr int MAX_UNIT = 4;  // the dialog's unit numbers run 0..4

struct SCommandWord {
    const char* szWord;
    ECliCommand eCommand;
    bool bTakesFile;
};

// Serves both directions, word to command for the parser and command to word for CliCommandName,
// so each ECliCommand value needs its row here.
constexpr SCommandWord COMMAND_WORDS[] = {
    {"reset", ECliCommand::RESET, false},
    {"connect", ECliCommand::CONNECT, false},
    {"version", ECliCommand::VERSION, false},
    {"flash", ECliCommand::FLASH, true},
    {"eeprom", ECliCommand::EEPROM, true},
    {"start", ECliCommand::START, false},
    {"check", ECliCommand::CHECK, true},
};

// The match is exact and case-sensitive: "Flash" gives null. The pointer leads into the constant
// table and stays valid.
const SCommandWord* FindCommand(const std::string& strWord)
{
    for (const SCommandWord& word : COMMAND_WORDS) {
        if (strWord == word.szWord)
            return &word;
    }
    return nullptr;
}

bool ParseUnit(const std::string& strText, int& nUnit)
{
    // The size is tested first, so that index 0 exists. "3" passes; "", "03", "+3" and "5" are
    // refused and leave nUnit as it was.
    if (strText.size() != 1 || strText[0] < '0' || strText[0] > '0' + MAX_UNIT)
        return false;
    nUnit = strText[0] - '0';
    return true;
}

bool ParseSeconds(const std::string& strText, double& dSeconds)
{
    // strtod would accept a sign, so it is refused here. A minus behind leading blanks, which
    // strtod skips, is caught by the range test below.
    if (strText.empty() || strText[0] == '-' || strText[0] == '+')
        return false;
    // strtod sets errno on an error but does not clear it on success; a value left from an earlier
    // call would make a good number fail.
    errno = 0;
    char* pEnd = nullptr;
    const double d = std::strtod(strText.c_str(), &pEnd);
    // *pEnd must be the terminator, so "10s" is refused for its rest. strtod also reads "inf" and
    // "nan", which isfinite turns away. "0.5" passes, "0" does not.
    if (errno != 0 || pEnd == strText.c_str() || *pEnd != '\0' || !std::isfinite(d) || d <= 0.0 ||
        d > MAX_TIMEOUT_SECONDS)
        return false;
    dSeconds = d;
    return true;
}

bool ParseProgress(const std::string& strText, EProgressForm& eForm)
{
    if (strText == "json")
        eForm = EProgressForm::JSON;
    else if (strText == "auto")
        eForm = EProgressForm::AUTO;
    else if (strText == "none")
        eForm = EProgressForm::NONE;
    else
        return false;
    return true;
}

}  // namespace

const char* CliCommandName(ECliCommand eCommand)
{
    for (const SCommandWord& word : COMMAND_WORDS) {
        if (word.eCommand == eCommand)
            return word.szWord;
    }
    // Reached only for a value without a row in COMMAND_WORDS; callers get printable text, not
    // null.
    return "?";
}

ECliParse ParseCliOptions(int argc, const char* const* argv, CCliOptions& options,
                          std::string& strError)
{
    bool bOptionsEnded = false;
    // Starts behind the program's name. The body moves i on as well when it consumes a file or an
    // option's value.
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];

        // Only the first "--" is a separator; a second one is looked up as a command word and
        // fails as unknown.
        if (!bOptionsEnded && strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // An empty argument counts as a command word, so it is reported as unknown. A lone "-"
        // goes on to the options and fails there.
        if (bOptionsEnded || strArg.empty() || strArg[0] != '-') {
            const SCommandWord* pWord = FindCommand(strArg);
            if (!pWord) {
                strError = "unknown command '" + strArg + "'";
                return ECliParse::FAILED;
            }
            SCliStep step;
            step.eCommand = pWord->eCommand;
            if (pWord->bTakesFile) {
                // The word after the command is its file, whatever it looks like.
                if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                    strError = std::string("missing FILE after '") + pWord->szWord + "'";
                    return ECliParse::FAILED;
                }
                // Steps over the file so that the loop does not read it as a command: in "flash
                // image.hex start" the next word looked at is "start". In "flash --help" the file
                // is "--help".
                step.strFile = argv[++i];
            }
            options.m_steps.push_back(std::move(step));
            continue;
        }

        // --name=value or --name value.
        std::string strValue;
        bool bInlineValue = false;
        if (strArg.rfind("--", 0) == 0) {
            // Splits at the first '=' only, so "--port=a=b" gives the value "a=b". Short options
            // are not split: "-p=COM3" stays whole and is unknown.
            const std::size_t nEq = strArg.find('=');
            if (nEq != std::string::npos) {
                strValue = strArg.substr(nEq + 1);
                strArg.erase(nEq);
                bInlineValue = true;
            }
        }
        // Leaves the value in strValue, from behind the '=' or from the next argument, whatever
        // that looks like: "--port --quiet" makes "--quiet" the port. An empty value passes here
        // and is refused by the caller's own check.
        auto takeValue = [&](const char* szName) -> bool {
            if (bInlineValue)
                return true;
            if (i + 1 >= argc) {
                strError = std::string("missing value for ") + szName;
                return false;
            }
            strValue = argv[++i];
            return true;
        };
        // For switches: "--quiet=1" is an error instead of having its value silently dropped.
        auto noValue = [&]() -> bool {
            if (bInlineValue) {
                strError = "option " + strArg + " takes no value";
                return false;
            }
            return true;
        };
        // Returns FAILED itself, so that a branch can set the message and leave in one statement.
        auto badValue = [&](const char* szWhat) {
            strError = "bad value '" + strValue + "' for " + strArg + " (" + szWhat + ")";
            return ECliParse::FAILED;
        };

        // Ends the parse at once: arguments after it are not looked at, and neither a missing
        // command nor --verbose with --quiet is reported. An error further left still comes first.
        if (strArg == "--help" || strArg == "-h") {
            return ECliParse::HELP;
        } else if (strArg == "--version") {
            return ECliParse::VERSION;
        } else if (strArg == "--port" || strArg == "-p") {
            if (!takeValue("--port"))
                return ECliParse::FAILED;
            if (strValue.empty())
                return badValue("a device name");
            options.m_strPort = strValue;
        } else if (strArg == "--unit" || strArg == "-u") {
            if (!takeValue("--unit"))
                return ECliParse::FAILED;
            if (!ParseUnit(strValue, options.m_nUnit))
                return badValue("0 to 4");
        } else if (strArg == "--timeout" || strArg == "-t") {
            if (!takeValue("--timeout"))
                return ECliParse::FAILED;
            if (!ParseSeconds(strValue, options.m_dTimeoutSeconds))
                return badValue("seconds, more than 0");
        } else if (strArg == "--progress") {
            if (!takeValue("--progress"))
                return ECliParse::FAILED;
            if (!ParseProgress(strValue, options.m_eProgress))
                return badValue("json, auto or none");
        } else if (strArg == "--verbose" || strArg == "-v") {
            if (!noValue())
                return ECliParse::FAILED;
            options.m_bVerbose = true;
        } else if (strArg == "--quiet" || strArg == "-q") {
            if (!noValue())
                return ECliParse::FAILED;
            options.m_bQuiet = true;
        } else if (strArg == "--force" || strArg == "-f") {
            if (!noValue())
                return ECliParse::FAILED;
            options.m_bForce = true;
        } else {
            strError = "unknown option " + strArg;
            return ECliParse::FAILED;
        }
    }

    // Checked after the loop so that the order of the two switches makes no difference.
    if (options.m_bVerbose && options.m_bQuiet) {
        strError = "--verbose and --quiet exclude each other";
        return ECliParse::FAILED;
    }
    if (options.m_steps.empty()) {
        strError = "no command given";
        return ECliParse::FAILED;
    }
    return ECliParse::RUN;
}

// One string literal with static storage, so the caller must not free it. Command words, limits
// and defaults are typed in by hand: a change to COMMAND_WORDS, MAX_UNIT or the defaults in
// CCliOptions has to be repeated here.
const char* CliUsageText()
{
    return
        "Usage: quorvane-cli [options] COMMAND...\n"
        "Reprograms a backplane controller board through its bootloader over a serial line\n"
        "(115200 baud, 8N1, no flow control). Commands run in the order given and stop at\n"
        "the first that fails.\n"
        "\n"
        "Commands:\n"
        "  reset          reset frame for the unit and connect request (up to 5 attempts),\n"
        "                 then wait for the bootloader's prompt\n"
        "  connect        connect request, then wait for the prompt\n"
        "  version        print the bootloader's version text on standard output\n"
        "  flash FILE     download an Intel HEX file into the flash memory\n"
        "  eeprom FILE    download an Intel HEX file into the EEPROM\n"
        "  start          start the application and wait for it to announce itself\n"
        "  check FILE     check every record of a HEX file as the download would read it\n"
        "version, flash, eeprom and start connect first when the bootloader has not been\n"
        "reached yet. flash and eeprom check the file first and refuse a faulty one; FILE\n"
        "must be a regular file (not a FIFO, pipe or device). A download succeeds only when\n"
        "every line up to the end record went out and the board answered it with \"OK\".\n"
        "Before each command the line must have been quiet for 0.3 s, so that the rest of\n"
        "the last answer (a late prompt) cannot pass for the answer to the next one.\n"
        "\n"
        "Options:\n"
        "  -p, --port DEVICE     serial port: a device path, or COMn for /dev/ttyS(n-1)\n"
        "                        (default COM2)\n"
        "  -u, --unit N          unit number 0..4 in the reset frame (default 0)\n"
        "  -t, --timeout SECONDS give up when the board has made no progress (no line\n"
        "                        answered, no reply complete) for this long, whatever it\n"
        "                        sends meanwhile (default 10)\n"
        "  -v, --verbose         write the log (everything sent and received) to standard output\n"
        "  -q, --quiet           write nothing but errors\n"
        "      --progress FORM   auto: a bar when standard error is a terminal, a \"NN %\" line\n"
        "                        every 10 % otherwise; json: one JSON object a line on\n"
        "                        standard error; none\n"
        "  -f, --force           download a file even when its records fail the check\n"
        "  -h, --help            this text\n"
        "      --version         the version of this program\n"
        "\n"
        "Exit status:\n"
        "  0    all commands succeeded\n"
        "  1    bad usage\n"
        "  2    the port could not be opened or set up, or failed while in use (the\n"
        "       device went away, a write failed)\n"
        "  3    no bootloader reached, or no progress within the time-out\n"
        "  4    the HEX file cannot be read, is not a regular file, has a faulty record,\n"
        "       or changed while it was sent\n"
        "  5    the board refused, reported an error, or did not take the whole file\n"
        "  6    standard output could not be written\n"
        "  129  hung up (SIGHUP): the port is closed cleanly\n"
        "  130  interrupted (SIGINT, SIGTERM): the port is closed cleanly\n"
        "\n"
        "Example:\n"
        "  quorvane-cli --port /dev/ttyUSB0 reset flash image.hex start\n";
}
