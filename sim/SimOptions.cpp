/*
 * Turns the command line into a CSimOptions and builds the --help text, both from one table,
 * OPTION_ROWS. ParseSimOptions derives getopt_long's long and short option lists from the rows,
 * maps the value it returns back to a row with RowOfValue, and hands that row's option and the
 * value's text to Apply, which checks and stores it. The first bad word ends the parse with a
 * message, built by RefusalOf where getopt_long itself refused the word. Options applied before
 * that point stay in the caller's object, so after a failure it holds a partial mix.
 */
#include "SimOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

// Numbers have one form, as in quorvane-cli: decimal digits, with no sign,
// blank or 0x; a size may end in K or M (times 1024, 1024*1024).
bool ParseNumber(const char* text, std::uint64_t nMax, std::uint64_t& nValue, bool bSize = false)
{
    // Checked first because the digit scan below dereferences the pointer.
    if (text == nullptr)
        return false;
    const char* pEnd = text;
    while (*pEnd >= '0' && *pEnd <= '9')
        ++pEnd;
    // Twelve digits at most keep strtoull in range, and even 999999999999M, about 1.05e18, still
    // fits 64 bits, so the multiplications below cannot wrap round and slip under nMax.
    if (pEnd == text || pEnd - text > 12)
        return false;
    std::uint64_t n = std::strtoull(std::string(text, pEnd).c_str(), nullptr, 10);
    // One suffix letter at most is consumed, so "128K" gives 131072 while "128KB" leaves a 'B'
    // behind and is refused below. Without bSize the letter itself is the leftover.
    if (bSize && (*pEnd == 'K' || *pEnd == 'k')) {
        n *= 1024;
        ++pEnd;
    } else if (bSize && (*pEnd == 'M' || *pEnd == 'm')) {
        n *= 1024 * 1024;
        ++pEnd;
    }
    // The limit is compared after scaling, so it is a limit in bytes for sizes. nValue is written
    // on success only.
    if (*pEnd != '\0' || n > nMax)
        return false;
    nValue = n;
    return true;
}

// Adds the lower bound and the narrowing to ParseNumber. The cast keeps the value only if nMax
// fits T, so whoever calls this must choose nMax to suit the field's type. On failure the target
// keeps what it had, such as its default.
template <typename T>
bool ParseInto(const char* text, std::uint64_t nMin, std::uint64_t nMax, T& target, bool bSize = false)
{
    std::uint64_t n = 0;
    if (!ParseNumber(text, nMax, n, bSize) || n < nMin)
        return false;
    target = static_cast<T>(n);
    return true;
}

// Also bounds the counts of replies and refused downloads. It has to stay within int, the type of
// the fields it limits.
constexpr std::uint64_t MAX_LINE = 100000000;
// 64M is accepted and 65M refused; the limit fits the 32-bit size fields with room to spare.
constexpr std::uint64_t MAX_MEMORY = 64 * 1024 * 1024;

// The form must match whole and in lower case. Null is read as the empty string, which matches
// none of the forms, and a refused text leaves m_eOkEnd as it was.
bool ParseOkEnd(const char* text, CSimOptions& options)
{
    const std::string strText = text != nullptr ? text : "";
    if (strText == "prompt")
        options.m_eOkEnd = EOkEnd::PROMPT;
    else if (strText == "gt")
        options.m_eOkEnd = EOkEnd::GT;
    else if (strText == "crlf-gt")
        options.m_eOkEnd = EOkEnd::CRLF_GT;
    else if (strText == "bare")
        options.m_eOkEnd = EOkEnd::BARE;
    else
        return false;
    return true;
}

// "line:12" stores 12 in m_nEndlessLine and selects LINE. The number is parsed inside the
// condition, so "line:", "line:0" and "line:x" all end in the refusal with both fields unchanged.
bool ParseEndless(const char* text, CSimOptions& options)
{
    if (text == nullptr)
        return false;
    const std::string strText = text;
    if (strText == "version") {
        options.m_eEndless = EEndlessReply::VERSION;
    } else if (strText == "prompt") {
        options.m_eEndless = EEndlessReply::PROMPT;
    } else if (strText.rfind("line:", 0) == 0 &&
               ParseInto(strText.c_str() + 5, 1, MAX_LINE, options.m_nEndlessLine)) {
        options.m_eEndless = EEndlessReply::LINE;
    } else {
        return false;
    }
    return true;
}

}  // namespace


namespace {

// The order here carries no meaning: RowValue works from a row's position in OPTION_ROWS, not from
// these enumerators. A new option needs an enumerator, a row and a case in Apply.
enum class ESimOption {
    HEADING,  // a line of --help, no option
    UNIT, LINK, ONCE, NO_PROMPT_WITH_BANNER, VERSION_TEXT, FLASH_SIZE, EEPROM_SIZE, PAGE_SIZE, PAGE_DELAY, BAUD,
    DUMP_FLASH, DUMP_EEPROM, STRICT, VERBOSE, RECORD,
    DEAF, SILENT_AFTER, DROP_REPLY, REPLY_CHAR, NOISE, NUL, SPLIT, SPLIT_GAP, SPLIT_AFTER, RESTART_AFTER,
    HANGUP_AFTER, REFUSE_DOWNLOAD, PROMPT_GAP, OK_AFTER, OK_END, APP_CHATTER, ENDLESS, SEED,
    HELP, VERSION,
};

// One row an option: the parser's table (getopt_long) and its lines in --help.
struct SSimOptionRow {
    // Tells Apply which setting to change; several HEADING rows may exist because they are never
    // looked up.
    ESimOption eOption;
    char cShort;          // 0: long form only
    const char* szLong;   // HEADING: null
    // Also decides the parsing: a non-null name makes the option require a value, in its long and
    // its short form.
    const char* szValue;  // the value's name in --help; null: takes none
    // HelpLines indents each continuation line, so the text holds bare line breaks and no padding.
    // A HEADING's text is printed without any indent.
    const char* szHelp;   // lines, "\n" between them
};

// The order of the rows is the order of --help. A row may be inserted anywhere, since the values
// past the characters are worked out from the positions on each use. A new long name can, however,
// make a prefix ambiguous that was unique until then.
constexpr SSimOptionRow OPTION_ROWS[] = {
    {ESimOption::UNIT, 'u', "unit", "N", "unit number of the board, 0 to 255 (default 0)"},
    {ESimOption::LINK, 'l', "link", "PATH", "make PATH a symbolic link to the terminal\n(removed at exit)"},
    {ESimOption::ONCE, 0, "once", nullptr, "end when the first download has ended (OK or\nerror)"},
    {ESimOption::NO_PROMPT_WITH_BANNER, 0, "no-prompt-with-banner", nullptr,
     "send \":>\" only in answer to \"iI\", not after\nthe banner"},
    {ESimOption::VERSION_TEXT, 0, "version-text", "TEXT", "version text for \"vV\" (default ZR-2.07-SIM)"},
    {ESimOption::FLASH_SIZE, 0, "flash-size", "N", "flash size in bytes, K and M allowed (default\n128K)"},
    {ESimOption::EEPROM_SIZE, 0, "eeprom-size", "N", "EEPROM size in bytes (default 4K)"},
    {ESimOption::PAGE_SIZE, 0, "page-size", "N", "erase page size (default 512)"},
    {ESimOption::PAGE_DELAY, 0, "page-delay", "MS",
     "erase time: the first record in a page is\nanswered with a digit (up to 90 ms) or \"z\"\n(flash), \"w\" (EEPROM)"},
    {ESimOption::BAUD, 'b', "baud", "N",
     "pace the line at N baud, 10 bits a byte\n(default: unpaced); a reply arrives whole when\nits last byte has been sent"},
    {ESimOption::DUMP_FLASH, 0, "dump-flash", "FILE",
     "write the flash image at exit (first to last\nprogrammed address, gaps 0xFF)"},
    {ESimOption::DUMP_EEPROM, 0, "dump-eeprom", "FILE", "likewise the EEPROM image"},
    {ESimOption::STRICT, 0, "strict", nullptr, "answer blank and comment lines with \"B\"\ninstead of \".\""},
    {ESimOption::VERBOSE, 'v', "verbose", nullptr, "trace what is received and answered on\nstandard error"},
    {ESimOption::RECORD, 0, "record", "FILE", "append every byte received to FILE as it\narrives"},
    {ESimOption::HEADING, 0, nullptr, nullptr, "\nFaults (line numbers count HEX lines over the whole run, from 1):"},
    {ESimOption::DEAF, 0, "deaf", nullptr, "answer nothing at all, as a board that is off"},
    {ESimOption::SILENT_AFTER, 0, "silent-after", "N", "answer nothing after line N until the next\nreset frame"},
    {ESimOption::DROP_REPLY, 0, "drop-reply", "N", "send no reply to line N (may be repeated)"},
    {ESimOption::REPLY_CHAR, 0, "reply-char", "N:C", "answer line N with the character C (may be\nrepeated)"},
    {ESimOption::NOISE, 0, "noise", nullptr, "send ignorable bytes (CR, LF, '?', 0x80-0xFF)\nbetween replies"},
    {ESimOption::NUL, 0, "nul", nullptr, "send NUL bytes between replies"},
    {ESimOption::SPLIT, 0, "split", nullptr, "write every reply one byte at a time"},
    {ESimOption::SPLIT_GAP, 0, "split-gap", "MS",
     "gap between those bytes (default 2; a slow\nboard: --split --split-gap 100 is one byte every\n0.1 s)"},
    {ESimOption::SPLIT_AFTER, 0, "split-after", "N", "send the first N replies whole (e.g. 1: the\nbanner)"},
    {ESimOption::RESTART_AFTER, 0, "restart-after", "N",
     "restart after line N: line N+1 gets the banner,\nback to commands"},
    {ESimOption::HANGUP_AFTER, 0, "hangup-after", "N",
     "after line N close the terminal, as a pulled\ncable, and end"},
    {ESimOption::REFUSE_DOWNLOAD, 0, "refuse-download", "N",
     "refuse the first N download starts with CR LF\n\":>\""},
    {ESimOption::PROMPT_GAP, 0, "prompt-gap", "MS",
     "send the prompt \":>\" that ends a reply MS ms\nafter the rest (banner, \"iI\", \"vV\", \"OK\", a\n"
     "refusal), as a late adapter does"},
    {ESimOption::OK_AFTER, 0, "ok-after", "N",
     "answer line N with \"OK\" and the prompt, whether\nor not it is the end-of-file record: the\ndownload ends there"},
    {ESimOption::OK_END, 0, "ok-end", "FORM",
     "what follows the \"OK\" for the end record, flash\nand EEPROM alike: prompt (CR LF \":>\", the\n"
     "default), gt (\"OK>\"), crlf-gt (CR LF \">\") or\nbare (\"OK\" alone)"},
    {ESimOption::APP_CHATTER, 0, "app-chatter", "MS",
     "an application runs at power-up and after \"gG\":\nit prints a status line every MS ms and ignores\n"
     "\"CON\" (a reset frame still brings the\nbootloader)"},
    {ESimOption::ENDLESS, 0, "endless", "WHAT",
     "a reply that never ends, until a reset frame:\nversion (the text after \"[\"), prompt (the\n"
     "answer to \"iI\"), or line:N (the answer to line\nN, '?' after '?')"},
    {ESimOption::SEED, 0, "seed", "N", "seed of the noise (default 1)"},
    {ESimOption::HEADING, 0, nullptr, nullptr, ""},
    {ESimOption::HELP, 'h', "help", nullptr, "this text"},
    {ESimOption::VERSION, 'V', "version", nullptr, "the version of this program"},
};

// Where an option's text begins in --help.
constexpr std::size_t HELP_COLUMN = 30;

// Ends with the "Options:" line because the first row of HelpLines follows directly.
constexpr const char HELP_BEFORE[] =
    "Usage: backplane-sim [options]\n"
    "A simulated backplane bootloader on a pseudo-terminal. The first line on\n"
    "standard output is the terminal's path; open it with any serial program.\n"
    "The board stays silent until it gets a reset frame for its unit or \"CON\".\n"
    "It runs until SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "Options:\n";

// The exit statuses listed here are returned by main, so the two have to change together.
constexpr const char HELP_AFTER[] =
    "Short options may be bundled (-v -l PATH as -vl PATH); long ones take their\n"
    "value after '=' or apart, and may be shortened to any prefix that only one\n"
    "of them begins with. Numbers are decimal digits.\n"
    "\n"
    "Exit status:\n"
    "  0    stopped by a signal, or (--once) the download ended with OK\n"
    "  1    bad usage, or the pseudo-terminal or the link could not be made\n"
    "  3    with --once: the download ended with an error\n"
    "\n"
    "Examples:\n"
    "  backplane-sim --link /tmp/backplane --verbose\n"
    "  picocom -b 115200 --echo --omap crlf /tmp/backplane   (then type CON, iI, vV)\n"
    "  quorvane-cli --port /tmp/backplane reset version flash image.hex start\n";

// getopt_long's value for a row: its short letter, or past every character.
int RowValue(std::size_t nRow)
{
    // Row 1 (link) gives 'l', while row 2 (once) has no letter and gives 258. Starting at 256
    // keeps row values apart from the letters and from the '?' and ':' that getopt_long returns
    // for errors.
    return OPTION_ROWS[nRow].cShort != 0 ? OPTION_ROWS[nRow].cShort : 256 + static_cast<int>(nRow);
}

// The reverse of RowValue, by linear search. Headings are skipped because they too have a
// RowValue, though no option stands behind it. Null means that no row has this value.
const SSimOptionRow* RowOfValue(int nValue)
{
    for (std::size_t n = 0; n < std::size(OPTION_ROWS); ++n) {
        if (OPTION_ROWS[n].szLong != nullptr && RowValue(n) == nValue)
            return &OPTION_ROWS[n];
    }
    return nullptr;
}

std::string HelpLines()
{
    std::string strText;
    for (const SSimOptionRow& row : OPTION_ROWS) {
        if (row.szLong == nullptr) {
            strText += std::string(row.szHelp) + "\n";
            continue;
        }
        // Both beginnings are eight characters long, so the long names line up whether or not
        // there is a short letter.
        std::string strWord = row.cShort != 0 ? std::string("  -") + row.cShort + ", --" : std::string("      --");
        strWord += row.szLong;
        if (row.szValue != nullptr)
            strWord += std::string(" ") + row.szValue;
        // At least two blanks must separate word and text. "  -u, --unit N" has 14 characters and
        // gets 16 blanks; "      --no-prompt-with-banner" has 29, too many, so its text starts on
        // the next line at the same column.
        strText += strWord + (strWord.size() + 2 <= HELP_COLUMN ? std::string(HELP_COLUMN - strWord.size(), ' ')
                                                                : "\n" + std::string(HELP_COLUMN, ' '));
        for (const char* psz = row.szHelp; *psz != '\0'; ++psz) {
            strText += *psz;
            if (*psz == '\n')
                strText.append(HELP_COLUMN, ' ');
        }
        strText += '\n';
    }
    return strText;
}

// Why getopt_long refused the word strWord ("--name[=value]" or a short one).
std::string RefusalOf(const std::string& strWord, int nOptopt)
{
    // A short option is named by its letter alone, since strWord may be a bundle in which the
    // other letters are fine.
    if (strWord.rfind("--", 0) != 0)
        return std::string("unknown option -") + static_cast<char>(nOptopt);
    const std::size_t nEq = strWord.find('=');
    // The value is cut off first: "--once=1" has its '=' at 6, which leaves the four characters
    // "once".
    const std::string strName = strWord.substr(2, nEq == std::string::npos ? std::string::npos : nEq - 2);
    std::vector<const SSimOptionRow*> matches;
    for (const SSimOptionRow& row : OPTION_ROWS) {
        if (row.szLong == nullptr)
            continue;
        // An exact name beats longer names that begin with it, as in getopt_long. For "version"
        // the row of version-text has been collected already, and assign throws it out again.
        if (strName == row.szLong) {
            matches.assign(1, &row);
            break;
        }
        // An empty name, as in "--=x", would be a prefix of every row; it is kept out so that the
        // word is reported as unknown and not as ambiguous.
        if (!strName.empty() && std::strncmp(row.szLong, strName.c_str(), strName.size()) == 0)
            matches.push_back(&row);
    }
    // The name itself is good here, so the '=' part is what was refused. The full name is shown
    // even if a prefix was typed.
    if (matches.size() == 1 && nEq != std::string::npos && matches.front()->szValue == nullptr)
        return "option --" + std::string(matches.front()->szLong) + " takes no value";
    // "--dump" gives "option --dump is ambiguous (--dump-flash, --dump-eeprom)".
    if (matches.size() > 1) {
        std::string strText = "option --" + strName + " is ambiguous (";
        for (const SSimOptionRow* pRow : matches)
            strText += std::string(pRow == matches.front() ? "" : ", ") + "--" + pRow->szLong;
        return strText + ")";
    }
    return "unknown option --" + strName;
}

// An empty path is refused because an empty m_strLink means no link, so "--link=" would pass and
// do nothing. The value must not be null; ParseSimOptions passes "" instead.
bool TakeFile(const char* value, std::string& strTarget)
{
    if (*value == '\0')
        return false;
    strTarget = value;
    return true;
}

// Takes one option's value; false when it is bad.
bool Apply(ESimOption eOption, const char* value, CSimOptions& options)
{
    // There is no default case, so a compiler can warn of an enumerator that was forgotten. Such
    // an option would otherwise reach the final return and be accepted without effect. A repeated
    // option overwrites its earlier value, except for the two that collect line numbers.
    switch (eOption) {
    case ESimOption::UNIT: return ParseInto(value, 0, 255, options.m_nUnit);
    case ESimOption::LINK: return TakeFile(value, options.m_strLink);
    case ESimOption::ONCE: options.m_bOnce = true; return true;
    case ESimOption::NO_PROMPT_WITH_BANNER: options.m_bPromptWithBanner = false; return true;
    // Any text is taken, the empty one included.
    case ESimOption::VERSION_TEXT: options.m_strVersion = value; return true;
    case ESimOption::FLASH_SIZE: return ParseInto(value, 1, MAX_MEMORY, options.m_nFlashSize, true);
    case ESimOption::EEPROM_SIZE: return ParseInto(value, 1, MAX_MEMORY, options.m_nEepromSize, true);
    case ESimOption::PAGE_SIZE: return ParseInto(value, 1, MAX_MEMORY, options.m_nPageSize, true);
    case ESimOption::PAGE_DELAY: return ParseInto(value, 0, 60000, options.m_nPageDelayMs);
    case ESimOption::BAUD: return ParseInto(value, 1, 10000000, options.m_nBaud);
    case ESimOption::DUMP_FLASH: return TakeFile(value, options.m_strDumpFlash);
    case ESimOption::DUMP_EEPROM: return TakeFile(value, options.m_strDumpEeprom);
    case ESimOption::STRICT: options.m_bStrict = true; return true;
    case ESimOption::VERBOSE: options.m_bVerbose = true; return true;
    case ESimOption::RECORD: return TakeFile(value, options.m_strRecord);
    case ESimOption::DEAF: options.m_bDeaf = true; return true;
    case ESimOption::SILENT_AFTER: return ParseInto(value, 1, MAX_LINE, options.m_nSilentAfter);
    // Parsed into a local first, so that a bad number adds nothing to the set; naming a line twice
    // has no further effect.
    case ESimOption::DROP_REPLY: {
        int nLine = 0;
        if (!ParseInto(value, 1, MAX_LINE, nLine))
            return false;
        options.m_setDropReply.insert(nLine);
        return true;
    }
    case ESimOption::REPLY_CHAR: {
        // N:C, where C is one character
        const char* pColon = std::strchr(value, ':');
        int nLine = 0;
        if (pColon == nullptr || std::strlen(pColon + 1) != 1 ||
            !ParseInto(std::string(value, pColon).c_str(), 1, MAX_LINE, nLine))
            return false;
        options.m_mapReplyChar[nLine] = pColon[1];
        return true;
    }
    case ESimOption::NOISE: options.m_bNoise = true; return true;
    case ESimOption::NUL: options.m_bNul = true; return true;
    case ESimOption::SPLIT: options.m_bSplit = true; return true;
    case ESimOption::SPLIT_GAP: return ParseInto(value, 0, 10000, options.m_nSplitGapMs);
    case ESimOption::SPLIT_AFTER: return ParseInto(value, 0, MAX_LINE, options.m_nSplitAfter);
    case ESimOption::RESTART_AFTER: return ParseInto(value, 1, MAX_LINE, options.m_nRestartAfter);
    case ESimOption::HANGUP_AFTER: return ParseInto(value, 1, MAX_LINE, options.m_nHangupAfter);
    case ESimOption::REFUSE_DOWNLOAD: return ParseInto(value, 1, MAX_LINE, options.m_nRefuseDownload);
    case ESimOption::PROMPT_GAP: return ParseInto(value, 0, 10000, options.m_nPromptGapMs);
    case ESimOption::OK_AFTER: return ParseInto(value, 1, MAX_LINE, options.m_nOkAfter);
    case ESimOption::OK_END: return ParseOkEnd(value, options);
    case ESimOption::APP_CHATTER: return ParseInto(value, 1, 60000, options.m_nAppChatterMs);
    case ESimOption::ENDLESS: return ParseEndless(value, options);
    case ESimOption::SEED: return ParseInto(value, 0, 0xFFFFFFFFull, options.m_nSeed);
    // ParseSimOptions returns for HELP and VERSION before it gets here, and RowOfValue never
    // yields a heading; the cases only complete the switch.
    case ESimOption::HEADING:
    case ESimOption::HELP:
    case ESimOption::VERSION: break;
    }
    return true;
}

}  // namespace

const char* SimUsageText()
{
    // Built once, on the first call. Being static, the string outlives the call, so the returned
    // pointer stays valid and callers must not free it.
    static const std::string strText = HELP_BEFORE + HelpLines() + HELP_AFTER;
    return strText.c_str();
}

ESimParse ParseSimOptions(int argc, const char* const* argv, CSimOptions& options,
                          std::string& strError)
{
    std::vector<option> longOptions;
    std::string strShort = "+:";  // stop at the first word that is no option; ':' for a missing value
    for (std::size_t n = 0; n < std::size(OPTION_ROWS); ++n) {
        const SSimOptionRow& row = OPTION_ROWS[n];
        // A null name would mark the end of the list for getopt_long and hide the options after
        // it.
        if (row.szLong == nullptr)
            continue;
        // The null flag makes getopt_long return the row's value instead of storing it somewhere.
        longOptions.push_back({row.szLong, row.szValue != nullptr ? required_argument : no_argument, nullptr,
                               RowValue(n)});
        // With the present rows the string becomes "+:u:l:b:vhV".
        if (row.cShort != 0)
            strShort += std::string(1, row.cShort) + (row.szValue != nullptr ? ":" : "");
    }
    // getopt_long has no count of the options; it stops at this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long keeps its place in globals: one parse at a time, each from the start.
    static std::mutex s_getopt;
    // Held until the function returns, because optind, optopt and optarg are read after each
    // getopt_long call as well.
    const std::lock_guard<std::mutex> lock(s_getopt);
    // Zero, not one, makes glibc start afresh, which also drops a place it may have kept inside a
    // bundle of short options when an earlier parse ended early.
    optind = 0;
    // Keeps getopt_long from printing its own messages; the caller gets the reason in strError.
    opterr = 0;
    // With "+" the words are not reordered, so argv stays as it was given.
    char* const* ppArgv = const_cast<char* const*>(argv);
    for (;;) {
        // The word about to be scanned. optind is still 0 before the first call, when scanning
        // begins at argv[1].
        const int nPrevious = optind == 0 ? 1 : optind;
        const int nValue = getopt_long(argc, ppArgv, strShort.c_str(), longOptions.data(), nullptr);
        if (nValue == -1)
            break;
        // Once getopt_long has finished a word, optind is one past it. The bounds keep the index
        // within argv.
        const std::string strWord = argv[std::max(1, std::min(optind, argc) - 1)];
        if (nValue == '?') {
            // In a bundle such as "-xv" the bad 'x' leaves optind in place, since 'v' is still to
            // come, so the word is the one at nPrevious. If optind has moved on, the word just
            // finished is meant.
            strError = RefusalOf(optind > nPrevious ? strWord : argv[nPrevious], optopt);
            return ESimParse::FAILED;
        }
        // For a missing value getopt_long returns ':' and leaves the option's own value in optopt,
        // for long options too.
        const SSimOptionRow* pRow = RowOfValue(nValue == ':' ? optopt : nValue);
        if (pRow == nullptr) {
            strError = "unknown option " + strWord;
            return ESimParse::FAILED;
        }
        if (nValue == ':') {
            strError = std::string("missing value for --") + pRow->szLong;
            return ESimParse::FAILED;
        }
        // Takes effect at once: words after --help or --version are not looked at, whereas a bad
        // word before them has already failed the parse.
        if (pRow->eOption == ESimOption::HELP)
            return ESimParse::HELP;
        if (pRow->eOption == ESimOption::VERSION)
            return ESimParse::VERSION;
        // optarg is null for an option without a value; Apply gets "" so that it can treat the
        // pointer as a string.
        if (!Apply(pRow->eOption, optarg != nullptr ? optarg : "", options)) {
            strError = "bad value '" + std::string(optarg != nullptr ? optarg : "") + "' for --" + pRow->szLong;
            return ESimParse::FAILED;
        }
    }
    // Words are left over if the scan stopped at one that is no option or at "--". The program
    // takes no such words, but a "--" at the very end leaves none and passes.
    if (optind < argc) {
        strError = "unexpected argument '" + std::string(argv[optind]) + "'";
        return ESimParse::FAILED;
    }
    return ESimParse::RUN;
}
