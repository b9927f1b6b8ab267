/*
 * Turns argv into a CCliOptions. ParseCliCommandLine walks the arguments once from left to right,
 * sends options through ParseLong or ParseShort to ApplyOption, and makes a step of each command
 * word. Both lookups read OPTION_FORMS, so an option needs its row there and its case in
 * ApplyOption. Rules that join several options wait until the walk is over. RUN means go on; any
 * other result ends the walk at once, and FAILED comes with strError set. ApplyPortFromEnvironment
 * belongs before the walk, so that --port can replace its port, and ApplyResultsFromEnvironment
 * after it, since it reads what the walk stored.
 */
#include "CliOptions.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double MIN_TIMEOUT_SECONDS = 0.001;  // the engine counts in milliseconds
constexpr double MAX_TIMEOUT_SECONDS = 24 * 3600.0;
constexpr int MAX_UNIT = 4;  // the dialog's unit numbers run 0..4

// The switch in ApplyOption has no default: a value added here without a case there would be
// accepted and do nothing. OF_STATION is the option --station, while the STATION_ values are the
// options that follow the word station.
enum class EOption {
    PORT, UNIT, TIMEOUT, VERBOSE, QUIET, PROGRESS, FORCE, TICK_PACED, JSON, LOG, RESULTS, SPOOL, BOARD_RECORD, BOARD_RECORD_ID, HELP,
    VERSION, STATION_PORTS, STATION_COUNT, STATION_SETTLE, STATION_MAX_BOARDS,
    SINCE, UNTIL, OF_STATION, OF_IMAGE, BY, HTML,
};

// FindShort looks at cShort alone, so bStationOnly and bWholeOnly act on long names only. A
// station option given a short letter would be taken outside station mode too.
struct SOptionForm {
    char cShort;  // 0: long form only
    const char* szLong;
    bool bTakesValue;
    EOption eOption;
    bool bStationOnly = false;  // known only after the word "station"
    bool bWholeOnly = false;    // never taken by a prefix of its name
};

// Compared before the command list is searched, so a command of this name would never be reached.
constexpr const char STATION_WORD[] = "station";
constexpr int MAX_STATION_COUNT = 1000000;
constexpr int MAX_SETTLE_MS = 60000;
constexpr int MAX_BOARDS = 256;  // two pipes each, well inside the usual limit of open files

// The order shows only when an ambiguous name lists its matches. A new row can make a prefix
// ambiguous that worked before, unless it sets bWholeOnly: --l means --log as long as no other
// option begins with l. Short letters must differ, since FindShort takes the first match.
constexpr SOptionForm OPTION_FORMS[] = {
    {'p', "port", true, EOption::PORT},
    {'u', "unit", true, EOption::UNIT},
    {'t', "timeout", true, EOption::TIMEOUT},
    {'v', "verbose", false, EOption::VERBOSE},
    {'q', "quiet", false, EOption::QUIET},
    {0, "progress", true, EOption::PROGRESS},
    {'f', "force", false, EOption::FORCE},
    {0, "tick-paced", false, EOption::TICK_PACED},
    {0, "json", false, EOption::JSON},
    {0, "log", true, EOption::LOG},
    {0, "results", true, EOption::RESULTS},
    {0, "spool", true, EOption::SPOOL},
    {0, "board-record", true, EOption::BOARD_RECORD, false, true},  // a board's own process only; not in --help
    {0, "board-record-id", true, EOption::BOARD_RECORD_ID, false, true},
    {'h', "help", false, EOption::HELP},
    {'V', "version", false, EOption::VERSION},
    {0, "ports", true, EOption::STATION_PORTS, true},
    {0, "count", true, EOption::STATION_COUNT, true},
    {0, "settle", true, EOption::STATION_SETTLE, true},
    {0, "max-boards", true, EOption::STATION_MAX_BOARDS, true},
    // The results command's (checked by it; refused with any other command).
    {0, "since", true, EOption::SINCE},
    {0, "until", true, EOption::UNTIL},
    {0, "station", true, EOption::OF_STATION},
    {0, "image", true, EOption::OF_IMAGE},
    {0, "by", true, EOption::BY},
    {0, "html", true, EOption::HTML},
};

// The refusal text of --by in ApplyOption spells out the same words; change both together.
constexpr const char* GROUPINGS[] = {"station", "image", "hour", "cause"};

// Commands match by their whole word only, unlike long options, which may be shortened.
const SCliCommand* FindCommand(const CliCommandList& commands, const std::string& strWord)
{
    for (const SCliCommand* pCommand : commands) {
        if (strWord == pCommand->szName)
            return pCommand;
    }
    return nullptr;
}

// A long option by its name or, as getopt_long takes them, by a prefix that
// only one of the options known here begins with; null with strError set.
const SOptionForm* FindLong(const std::string& strName, bool bStation, std::string& strError)
{
    std::vector<const SOptionForm*> matches;
    for (const SOptionForm& form : OPTION_FORMS) {
        // Outside station mode these names do not even count as matches, so --por means --port
        // there but is ambiguous with --ports after the word station.
        if (!bStation && form.bStationOnly)
            continue;
        // A whole name wins at once, whatever longer names begin with it: --port is never
        // ambiguous with --ports.
        if (strName == form.szLong)
            return &form;
        if (!form.bWholeOnly && !strName.empty() && std::strncmp(form.szLong, strName.c_str(), strName.size()) == 0)
            matches.push_back(&form);
    }
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty()) {
        strError = "unknown option --" + strName;
        // The name is looked up again among the options skipped above, so that --count before the
        // word station gets a hint. Only the whole name gets it, not a prefix.
        for (const SOptionForm& form : OPTION_FORMS) {
            if (form.bStationOnly && strName == form.szLong)
                strError += " (a station option: it stands after the word station)";
        }
        return nullptr;
    }
    // Two or more matches: --ver gives "option --ver is ambiguous (--verbose, --version)".
    strError = "option --" + strName + " is ambiguous (";
    for (const SOptionForm* pForm : matches)
        strError += std::string(pForm == matches.front() ? "" : ", ") + "--" + pForm->szLong;
    strError += ")";
    return nullptr;
}

// Empty text is no number. ParseSeconds relies on this to refuse ".5" and "5.", where one side of
// the point is empty.
bool AllDigits(const std::string& strText)
{
    return !strText.empty() && strText.find_first_not_of("0123456789") == std::string::npos;
}

const SOptionForm* FindShort(char c)
{
    for (const SOptionForm& form : OPTION_FORMS) {
        if (form.cShort != 0 && form.cShort == c)
            return &form;
    }
    return nullptr;
}

bool ParseUnit(const std::string& strText, int& nUnit)
{
    // One character is compared, so MAX_UNIT has to stay below 10. "04" is refused although its
    // value would fit.
    if (strText.size() != 1 || strText[0] < '0' || strText[0] > '0' + MAX_UNIT)
        return false;
    nUnit = strText[0] - '0';
    return true;
}

bool ParseCount(const std::string& strText, int nMin, int nMax, int& nValue)
{
    // At most nine digits, so the largest text, 999999999, fits a 32-bit int and atoi cannot
    // overflow. A maximum of more than nine digits could not be reached; leading zeros count as
    // digits too.
    if (!AllDigits(strText) || strText.size() > 9)
        return false;
    const int n = std::atoi(strText.c_str());
    if (n < nMin || n > nMax)
        return false;
    // Written only on success: a refused value leaves the option as it was.
    nValue = n;
    return true;
}

// "a,b,c": every port of the list; false for an empty one.
bool AddPorts(const std::string& strValue, std::vector<std::string>& ports)
{
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nComma = strValue.find(',', nStart);
        // For the last port nComma is npos, and the count is then still larger than what is left,
        // so substr stops at the end of the text.
        const std::string strPort = strValue.substr(nStart, nComma - nStart);
        // Refuses "a,,b" and "a," as well as an empty text. Ports before the gap are already in
        // the list, which does no harm because the caller then fails the whole parse.
        if (strPort.empty())
            return false;
        ports.push_back(strPort);
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

// Seconds in one form, digits with a fraction after a point if need be
// ("10", "2.5"): no sign, blank, exponent or hex, whatever the locale.
bool ParseSeconds(const std::string& strText, double& dSeconds)
{
    // Without a point, nPoint is npos and the first test covers the whole text. With two, as in
    // "1.2.3", the second part "2.3" is not all digits and is refused.
    const std::size_t nPoint = strText.find('.');
    if (!AllDigits(strText.substr(0, nPoint)) ||
        (nPoint != std::string::npos && !AllDigits(strText.substr(nPoint + 1))))
        return false;
    double d = 0.0;
    const auto [pEnd, error] = std::from_chars(strText.data(), strText.data() + strText.size(), d,
                                               std::chars_format::fixed);
    // The limits are checked on the parsed number, so "0" and "0.0005" are refused here although
    // their form is right. The output is set only after this test.
    if (error != std::errc() || pEnd != strText.data() + strText.size() || d < MIN_TIMEOUT_SECONDS ||
        d > MAX_TIMEOUT_SECONDS)
        return false;
    dSeconds = d;
    return true;
}

// Takes one option with its value (strShown as typed: "-u", "--unit").
// RUN means: go on with the next argument.
ECliParse ApplyOption(const SOptionForm& form, const std::string& strShown, const std::string& strValue,
                      CCliOptions& options, std::string& strError)
{
    // Returns FAILED itself, so that a case can refuse its value in one statement.
    auto badValue = [&](const char* szWhat) {
        strError = "bad value '" + strValue + "' for " + strShown + " (" + szWhat + ")";
        return ECliParse::FAILED;
    };
    switch (form.eOption) {
    case EOption::HELP: return ECliParse::HELP;
    case EOption::VERSION: return ECliParse::VERSION;
    case EOption::PORT:
        // Ports add up over repeated options: "--port a,b --port c" leaves a, b and c in m_ports,
        // which makes a gang, and c in m_strPort.
        if (strValue.empty() || !AddPorts(strValue, options.m_ports))
            return badValue("a device name, COMn or auto");
        options.m_strPort = options.m_ports.back();
        options.m_bPortFromEnvironment = false;
        options.m_bPortDefault = false;
        break;
    case EOption::UNIT:
        if (!ParseUnit(strValue, options.m_nUnit))
            return badValue("0 to 4");
        break;
    case EOption::TIMEOUT:
        if (!ParseSeconds(strValue, options.m_dTimeoutSeconds))
            return badValue("seconds from 0.001 to 86400, such as 10 or 2.5");
        break;
    // "json" leaves m_eProgress untouched, so an earlier --progress none still stands beside it.
    case EOption::PROGRESS:
        // "json" stands for --json, as before that option existed.
        if (strValue == "json")
            options.m_bJson = true;
        else if (strValue == "auto")
            options.m_eProgress = EProgressForm::AUTO;
        else if (strValue == "none")
            options.m_eProgress = EProgressForm::NONE;
        else
            return badValue("auto, none or json");
        break;
    case EOption::LOG:
        if (strValue.empty())
            return badValue("a file name");
        options.m_strLogFile = strValue;
        break;
    case EOption::RESULTS:
        // An empty name cannot be stored, because emptiness is how the other functions tell that
        // the option was not given: CliIsGang would take the run for one without --results.
        if (strValue.empty())
            return badValue("a file name");
        options.m_strResultsFile = strValue;
        break;
    case EOption::SPOOL:
        if (strValue.empty())
            return badValue("a file name");
        options.m_strSpoolFile = strValue;
        break;
    // Only emptiness is refused here; the form of the date is not looked at. CheckQuestions later
    // reads an empty text as an option not given.
    case EOption::SINCE:
    case EOption::UNTIL:
        if (strValue.empty())
            return badValue("a date or a date and time, 2026-12-18 or 2026-12-18T22:00");
        (form.eOption == EOption::SINCE ? options.m_strSince : options.m_strUntil) = strValue;
        break;
    case EOption::OF_STATION:
        if (strValue.empty())
            return badValue("a station's name");
        options.m_strOfStation = strValue;
        break;
    case EOption::OF_IMAGE:
        if (strValue.empty())
            return badValue("an image's path as its records name it");
        options.m_strOfImage = strValue;
        break;
    case EOption::BY:
        if (std::find(std::begin(GROUPINGS), std::end(GROUPINGS), strValue) == std::end(GROUPINGS))
            return badValue("station, image, hour or cause");
        options.m_strBy = strValue;
        break;
    case EOption::HTML:
        if (strValue.empty())
            return badValue("a file name");
        options.m_strHtmlFile = strValue;
        break;
    case EOption::BOARD_RECORD:
        if (strValue.empty())
            return badValue("a file name");
        options.m_strBoardRecord = strValue;
        break;
    case EOption::BOARD_RECORD_ID:
        if (strValue.empty())
            return badValue("a record id");
        options.m_strBoardRecordId = strValue;
        break;
    case EOption::STATION_PORTS:
        if (strValue.empty())
            return badValue("a pattern such as /dev/serial/by-id/*");
        options.m_strStationGlob = strValue;
        break;
    case EOption::STATION_COUNT:
        if (!ParseCount(strValue, 1, MAX_STATION_COUNT, options.m_nStationCount))
            return badValue("a number of boards, 1 or more");
        break;
    // 0 is a valid value here, unlike for --count and --max-boards, which begin at 1.
    case EOption::STATION_SETTLE:
        if (!ParseCount(strValue, 0, MAX_SETTLE_MS, options.m_nSettleMs))
            return badValue("milliseconds, 0 to 60000");
        break;
    case EOption::STATION_MAX_BOARDS:
        if (!ParseCount(strValue, 1, MAX_BOARDS, options.m_nMaxBoards))
            return badValue("1 to 256");
        break;
    case EOption::VERBOSE: options.m_bVerbose = true; break;
    case EOption::QUIET: options.m_bQuiet = true; break;
    case EOption::FORCE: options.m_bForce = true; break;
    case EOption::TICK_PACED: options.m_bTickPaced = true; break;
    case EOption::JSON: options.m_bJson = true; break;
    }
    // Reached by each case that took its option; HELP, VERSION and bad values have returned above.
    return ECliParse::RUN;
}

// "--name" or "--name=value" at argv[i]; i moves past a value taken from the next argument.
ECliParse ParseLong(int argc, const char* const* argv, int& i, CCliOptions& options, std::string& strError)
{
    const std::string strArg = argv[i];
    // Only the first '=' divides: --log=a=b names the file "a=b". An empty value, as in --log=,
    // goes on to ApplyOption, which refuses it for each option that takes one.
    const std::size_t nEq = strArg.find('=');
    const std::string strShown = strArg.substr(0, nEq);
    // The name is judged by the station mode known at this point of the line, which is why station
    // options must stand after the word station.
    const SOptionForm* pForm = FindLong(strShown.substr(2), options.m_bStation, strError);
    if (!pForm)
        return ECliParse::FAILED;
    std::string strValue;
    if (nEq != std::string::npos) {
        if (!pForm->bTakesValue) {
            strError = "option " + strShown + " takes no value";
            return ECliParse::FAILED;
        }
        strValue = strArg.substr(nEq + 1);
    } else if (pForm->bTakesValue) {
        if (i + 1 >= argc) {
            strError = "missing value for " + strShown;
            return ECliParse::FAILED;
        }
        // i is the caller's loop counter, so moving it here keeps the value from being read as an
        // argument of its own. Its look does not matter: after --log even "-x" is a file name.
        strValue = argv[++i];
    }
    return ApplyOption(*pForm, strShown, strValue, options, strError);
}

// "-x", "-xVALUE", "-x VALUE" or bundled flags "-vf" (the last of them may take a value).
ECliParse ParseShort(int argc, const char* const* argv, int& i, CCliOptions& options, std::string& strError)
{
    const std::string strArg = argv[i];
    // "-vu3" runs twice: v is a flag and is applied, then u takes the rest, "3", as its value and
    // ends the loop.
    for (std::size_t n = 1; n < strArg.size(); ++n) {
        const std::string strShown = std::string("-") + strArg[n];
        const SOptionForm* pForm = FindShort(strArg[n]);
        if (!pForm) {
            strError = "unknown option " + strShown;
            return ECliParse::FAILED;
        }
        if (!pForm->bTakesValue) {
            // A help or version letter inside a bundle ends the parse here, and the letters after
            // it are not looked at.
            if (const ECliParse eResult = ApplyOption(*pForm, strShown, std::string(), options, strError);
                eResult != ECliParse::RUN)
                return eResult;
            continue;
        }
        std::string strValue;
        // The rest of this argument comes before the next one, so letters after an option that
        // takes a value are never flags.
        if (n + 1 < strArg.size()) {
            strValue = strArg.substr(n + 1);
        } else if (i + 1 < argc) {
            strValue = argv[++i];
        } else {
            strError = "missing value for " + strShown;
            return ECliParse::FAILED;
        }
        return ApplyOption(*pForm, strShown, strValue, options, strError);
    }
    return ECliParse::RUN;
}

// The results command's options with that command alone.
bool CheckQuestions(const CCliOptions& options, std::string& strError)
{
    const std::pair<const char*, const std::string*> QUESTIONS[] = {
        {"--since", &options.m_strSince},         {"--until", &options.m_strUntil}, {"--station", &options.m_strOfStation},
        {"--image", &options.m_strOfImage},       {"--by", &options.m_strBy},       {"--html", &options.m_strHtmlFile},
    };
    // The results command is recognised by bStandsAlone, not by its name; a second command with
    // that flag would be let through with these options too.
    const bool bResults = options.m_steps.size() == 1 && options.m_steps.front().pCommand->bStandsAlone;
    for (const auto& [pszOption, pValue] : QUESTIONS) {
        if (!pValue->empty() && !bResults) {
            strError = std::string(pszOption) + " is an option of the results command";
            return false;
        }
    }
    // Reached with either option set only for a command that stands alone, since the loop above
    // has refused the others.
    if (!options.m_strBy.empty() && !options.m_strHtmlFile.empty()) {
        strError = "--by is not for --html: the report shows every station and every hour";
        return false;
    }
    return true;
}

// --spool with the runs that may store records in a database.
bool CheckSpool(const CCliOptions& options, std::string& strError)
{
    // Station mode and several ports pass without --results, because ApplyResultsFromEnvironment
    // can still supply the file for them. A run on one port has to name it on the command line.
    if (options.m_strSpoolFile.empty() || options.m_bStation || options.m_ports.size() > 1 ||
        !options.m_strResultsFile.empty())
        return true;
    strError = "--spool is for gang and station mode with --results";
    return false;
}

// What gang and station mode do not take: the checks that need no file system.
bool CheckSeveralBoards(const CCliOptions& options, std::string& strError)
{
    // CliIsGang is false in station mode, so at most one of the two modes holds, and a run in
    // neither skips all the checks below.
    const bool bGang = CliIsGang(options);
    if (!bGang && !options.m_bStation)
        return true;
    const std::string strMode = options.m_bStation ? "station mode" : "several ports";
    if (!options.m_strBoardRecord.empty() || !options.m_strBoardRecordId.empty()) {
        strError = "--board-record is for the process of one board, not for " + strMode;
        return false;
    }
    // A port from the environment is no obstacle, as it is kept in m_strPort and not in m_ports.
    if (options.m_bStation && !options.m_ports.empty()) {
        strError = "station mode takes its ports from --ports GLOB, not --port";
        return false;
    }
    // Several ports clear m_bPortDefault, so this catches --results alone, with a port from
    // neither --port nor the environment.
    if (bGang && options.m_bPortDefault) {
        strError = "--results runs a gang, whose ports are named: give them with --port DEVICE,...";
        return false;
    }
    // CliGangPorts also covers a single port from the environment, so "auto" is refused from there
    // as well; m_ports is then empty and the message names --results.
    for (const std::string& strPort : CliGangPorts(options)) {
        if (bGang && strPort == "auto") {
            strError = "--port auto cannot be used with " +
                       std::string(options.m_ports.size() > 1 ? "several ports" : "--results");
            return false;
        }
    }
    // One unsuitable command refuses the whole line, before a run on any port begins.
    for (const SCliStep& step : options.m_steps) {
        if (!step.pCommand->bTalksToBoard) {
            strError = std::string("'") + step.Name() + "' is no command for " + strMode;
            return false;
        }
    }
    if (options.m_bVerbose) {
        strError = "--verbose cannot be used with " + strMode + " (--log FILE keeps each board's traffic)";
        return false;
    }
    return true;
}

}  // namespace

void ApplyPortFromEnvironment(const char* pszValue, CCliOptions& options)
{
    // An empty variable counts as unset and leaves the default port in place.
    if (pszValue == nullptr || *pszValue == '\0')
        return;
    // m_ports stays empty, so this port alone never makes a gang, and a value with commas is kept
    // as one name instead of being split as --port does.
    options.m_strPort = pszValue;
    options.m_bPortFromEnvironment = true;
    options.m_bPortDefault = false;
}

void ApplyResultsFromEnvironment(const char* pszValue, CCliOptions& options)
{
    // A file named with --results wins over the variable.
    if (pszValue == nullptr || *pszValue == '\0' || !options.m_strResultsFile.empty())
        return;
    // The variable only adds records to a run that already has several boards. Without this test
    // CliIsGang would turn each plain run on one port into a gang as soon as the variable is set.
    if (!options.m_bStation && options.m_ports.size() < 2)
        return;
    options.m_strResultsFile = pszValue;
    options.m_bResultsFromEnvironment = true;
}

// Looks for the wish for JSON without storing anything, and goes on past errors, so it also
// answers for a line that ParseCliCommandLine refuses. Prefixes count as they do there: --js is
// enough.
bool CliWantsJson(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--")
            break;
        if (strArg.rfind("--", 0) != 0)
            continue;
        const std::size_t nEq = strArg.find('=');
        std::string strIgnored;
        // Without '=', nEq is npos and the count is still large enough to take the whole name.
        // Station options are all let in, since this loop does not follow the word station; the
        // error text is dropped.
        const SOptionForm* pForm = FindLong(strArg.substr(2, nEq - 2), true, strIgnored);
        if (pForm && pForm->eOption == EOption::JSON)
            return true;
        // Accepts both spellings, "--progress=json" and "--progress json"; the second looks ahead
        // without moving i.
        if (pForm && pForm->eOption == EOption::PROGRESS &&
            (nEq != std::string::npos ? strArg.substr(nEq + 1) == "json"
                                      : i + 1 < argc && std::strcmp(argv[i + 1], "json") == 0))
            return true;
    }
    return false;
}

ECliParse ParseCliCommandLine(int argc, const char* const* argv, const CliCommandList& commands,
                              CCliOptions& options, std::string& strError)
{
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // Only the first "--" has this meaning; words after it are commands even if they begin
        // with a dash.
        if (!bOptionsEnded && strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // A lone "-" is too short to be an option and falls through to the command words, where it
        // is looked up like any other.
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-') {
            const ECliParse eResult = strArg[1] == '-' ? ParseLong(argc, argv, i, options, strError)
                                                       : ParseShort(argc, argv, i, options, strError);
            if (eResult != ECliParse::RUN)
                return eResult;
            continue;
        }

        if (strArg == STATION_WORD) {
            // Options may come before the word, commands may not: "-v station" passes this test, a
            // step already stored does not.
            if (options.m_bStation || !options.m_steps.empty()) {
                strError = "'station' must come before the board's commands, once";
                return ECliParse::FAILED;
            }
            options.m_bStation = true;
            continue;
        }
        const SCliCommand* pCommand = FindCommand(commands, strArg);
        if (!pCommand) {
            strError = "unknown command '" + strArg + "'";
            return ECliParse::FAILED;
        }
        SCliStep step;
        step.pCommand = pCommand;
        if (pCommand->eArgument == ECliArgument::FILE) {
            // The word after the command is its file, whatever it looks like.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                strError = std::string("missing FILE after '") + pCommand->szName + "'";
                return ECliParse::FAILED;
            }
            // Taking the word here keeps it out of the loop, so a file named "station" or "--json"
            // is not read as anything else.
            step.strFile = argv[++i];
        }
        options.m_steps.push_back(std::move(step));
    }

    // Checked after the loop, so that the order of the two options makes no difference. A --help
    // or --version met on the way has returned before and is not held back by these rules.
    if (options.m_bVerbose && options.m_bQuiet) {
        strError = "--verbose and --quiet exclude each other";
        return ECliParse::FAILED;
    }
    if (options.m_steps.empty()) {
        strError = "no command given";
        return ECliParse::FAILED;
    }
    // A summary of records is no step of a board's chain.
    for (const SCliStep& step : options.m_steps) {
        // The size test lets the command through on its own; beside any other step, before or
        // after it, the line is refused.
        if (step.pCommand->bStandsAlone && options.m_steps.size() > 1) {
            strError = std::string("'") + step.Name() + "' cannot be combined with other commands";
            return ECliParse::FAILED;
        }
    }
    // The first check that fails sets the one message shown; the later ones do not run.
    if (!CheckQuestions(options, strError) || !CheckSpool(options, strError))
        return ECliParse::FAILED;
    return CheckSeveralBoards(options, strError) ? ECliParse::RUN : ECliParse::FAILED;
}

bool CliIsGang(const CCliOptions& options)
{
    // With --results even a single port makes a gang, of one board.
    return !options.m_bStation && (options.m_ports.size() > 1 || !options.m_strResultsFile.empty());
}

std::vector<std::string> CliGangPorts(const CCliOptions& options)
{
    if (!options.m_ports.empty())
        return options.m_ports;
    // A gang without --port, formed by --results alone, has the one port that the environment set.
    return {options.m_strPort};
}
