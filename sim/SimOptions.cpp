#include "SimOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Decimal or 0x hex, optionally followed by K or M (times 1024, 1024*1024).
bool ParseNumber(const char* text, std::uint64_t nMax, std::uint64_t& nValue)
{
    if (text == nullptr || *text == '\0' || *text == '-')
        return false;
    errno = 0;
    char* pEnd = nullptr;
    unsigned long long n = std::strtoull(text, &pEnd, 0);
    if (errno != 0 || pEnd == text)
        return false;
    if (*pEnd == 'K' || *pEnd == 'k') {
        n *= 1024;
        ++pEnd;
    } else if (*pEnd == 'M' || *pEnd == 'm') {
        n *= 1024 * 1024;
        ++pEnd;
    }
    if (*pEnd != '\0' || n > nMax)
        return false;
    nValue = n;
    return true;
}

template <typename T>
bool ParseInto(const char* text, std::uint64_t nMin, std::uint64_t nMax, T& target)
{
    std::uint64_t n = 0;
    if (!ParseNumber(text, nMax, n) || n < nMin)
        return false;
    target = static_cast<T>(n);
    return true;
}

constexpr std::uint64_t MAX_LINE = 100000000;
constexpr std::uint64_t MAX_MEMORY = 64 * 1024 * 1024;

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

const char* SimUsageText()
{
    return
        "Usage: backplane-sim [options]\n"
        "A simulated backplane bootloader on a pseudo-terminal. The first line on\n"
        "standard output is the terminal's path; open it with any serial program,\n"
        "e.g.  backplane-sim --link /tmp/backplane\n"
        "then  picocom -b 115200 --echo --omap crlf /tmp/backplane   and type CON, iI, vV ...\n"
        "The board stays silent until it gets a reset frame for its unit or \"CON\".\n"
        "It runs until SIGINT, SIGTERM or SIGHUP.\n"
        "\n"
        "  --unit N                 unit number of the board (default 0)\n"
        "  --link PATH              make PATH a symbolic link to the terminal (removed at exit)\n"
        "  --once                   end when the first download has ended (OK or error)\n"
        "  --no-prompt-with-banner  send \":>\" only in answer to \"iI\", not after the banner\n"
        "  --version-text TEXT      version text for \"vV\" (default ZR-2.07-SIM)\n"
        "  --flash-size N           flash size in bytes, K and M allowed (default 128K)\n"
        "  --eeprom-size N          EEPROM size in bytes (default 4K)\n"
        "  --page-size N            erase page size (default 512)\n"
        "  --page-delay MS          erase time: the first record in a page is answered\n"
        "                           with a digit (up to 90 ms) or \"z\" (flash), \"w\" (EEPROM)\n"
        "  --baud N                 pace the line at N baud, 10 bits a byte (default: unpaced);\n"
        "                           a reply arrives whole when its last byte has been sent\n"
        "  --dump-flash FILE        write the flash image at exit (first to last programmed\n"
        "  --dump-eeprom FILE       address, gaps 0xFF); likewise the EEPROM image\n"
        "  --strict                 answer blank and comment lines with \"B\" instead of \".\"\n"
        "  --verbose                trace what is received and answered on standard error\n"
        "  --record FILE            append every byte received to FILE as it arrives\n"
        "\n"
        "Faults (line numbers count HEX lines over the whole run, from 1):\n"
        "  --deaf                   answer nothing at all, as a board that is off\n"
        "  --silent-after N         answer nothing after line N until the next reset frame\n"
        "  --drop-reply N           send no reply to line N (may be repeated)\n"
        "  --reply-char N:C         answer line N with the character C (may be repeated)\n"
        "  --noise                  send ignorable bytes (CR, LF, '?', 0x80-0xFF) between replies\n"
        "  --nul                    send NUL bytes between replies\n"
        "  --split                  write every reply one byte at a time\n"
        "  --split-gap MS           gap between those bytes (default 2)\n"
        "  --split-after N          send the first N replies whole (e.g. 1: the banner)\n"
        "  --restart-after N        restart after line N: line N+1 gets the banner, back to commands\n"
        "  --hangup-after N         after line N close the terminal, as a pulled cable, and end\n"
        "  --refuse-download N      refuse the first N download starts with CR LF \":>\"\n"
        "  --prompt-gap MS          send the prompt \":>\" that ends a reply MS ms after the rest\n"
        "                           (banner, \"iI\", \"vV\", \"OK\", a refusal), as a late adapter does\n"
        "  --ok-after N             answer line N with \"OK\" and the prompt, whether or not it is\n"
        "                           the end-of-file record: the download ends there\n"
        "  --ok-end FORM            what follows the \"OK\" for the end record, flash and EEPROM\n"
        "                           alike: 'prompt' (CR LF \":>\", the default), 'gt' (\"OK>\"),\n"
        "                           'crlf-gt' (CR LF \">\") or 'bare' (\"OK\" alone)\n"
        "  --app-chatter MS         an application runs at power-up and after \"gG\": it prints a\n"
        "                           status line every MS ms and ignores \"CON\" (a reset frame\n"
        "                           still brings the bootloader)\n"
        "  --endless WHAT           a reply that never ends, until a reset frame: 'version' (the\n"
        "                           text after \"[\"), 'prompt' (the answer to \"iI\"), or 'line:N'\n"
        "                           (the answer to line N, '?' after '?')\n"
        "  --split with --split-gap MS sends every reply a byte at a time, MS ms apart (a slow\n"
        "                           board: --split --split-gap 100 is one byte every 0.1 s)\n"
        "  --seed N                 seed of the noise (default 1)\n"
        "\n"
        "  -h, --help               this text\n"
        "  --version                the version of this program\n"
        "\n"
        "Exit status: 0 stopped or download ended OK, 1 set-up failed, 2 bad arguments,\n"
        "3 with --once the download ended with an error.\n";
}

ESimParse ParseSimOptions(int argc, const char* const* argv, CSimOptions& options,
                          std::string& strError)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const char* value = (i + 1 < argc) ? argv[i + 1] : nullptr;
        bool bValueUsed = true;
        bool bOk = true;

        if (strArg == "--help" || strArg == "-h") {
            return ESimParse::HELP;
        } else if (strArg == "--version") {
            return ESimParse::VERSION;
        } else if (strArg == "--once") {
            options.m_bOnce = true;
            bValueUsed = false;
        } else if (strArg == "--no-prompt-with-banner") {
            options.m_bPromptWithBanner = false;
            bValueUsed = false;
        } else if (strArg == "--strict") {
            options.m_bStrict = true;
            bValueUsed = false;
        } else if (strArg == "--verbose") {
            options.m_bVerbose = true;
            bValueUsed = false;
        } else if (strArg == "--noise") {
            options.m_bNoise = true;
            bValueUsed = false;
        } else if (strArg == "--nul") {
            options.m_bNul = true;
            bValueUsed = false;
        } else if (strArg == "--split") {
            options.m_bSplit = true;
            bValueUsed = false;
        } else if (strArg == "--deaf") {
            options.m_bDeaf = true;
            bValueUsed = false;
        } else if (strArg == "--unit") {
            bOk = ParseInto(value, 0, 255, options.m_nUnit);
        } else if (strArg == "--link") {
            bOk = value != nullptr && *value != '\0';
            if (bOk)
                options.m_strLink = value;
        } else if (strArg == "--version-text") {
            bOk = value != nullptr;
            if (bOk)
                options.m_strVersion = value;
        } else if (strArg == "--flash-size") {
            bOk = ParseInto(value, 1, MAX_MEMORY, options.m_nFlashSize);
        } else if (strArg == "--eeprom-size") {
            bOk = ParseInto(value, 1, MAX_MEMORY, options.m_nEepromSize);
        } else if (strArg == "--page-size") {
            bOk = ParseInto(value, 1, MAX_MEMORY, options.m_nPageSize);
        } else if (strArg == "--page-delay") {
            bOk = ParseInto(value, 0, 60000, options.m_nPageDelayMs);
        } else if (strArg == "--baud") {
            bOk = ParseInto(value, 1, 10000000, options.m_nBaud);
        } else if (strArg == "--dump-flash") {
            bOk = value != nullptr && *value != '\0';
            if (bOk)
                options.m_strDumpFlash = value;
        } else if (strArg == "--dump-eeprom") {
            bOk = value != nullptr && *value != '\0';
            if (bOk)
                options.m_strDumpEeprom = value;
        } else if (strArg == "--silent-after") {
            bOk = ParseInto(value, 1, MAX_LINE, options.m_nSilentAfter);
        } else if (strArg == "--drop-reply") {
            int nLine = 0;
            bOk = ParseInto(value, 1, MAX_LINE, nLine);
            if (bOk)
                options.m_setDropReply.insert(nLine);
        } else if (strArg == "--reply-char") {
            // N:C, where C is one printable character
            const char* pColon = value != nullptr ? std::strchr(value, ':') : nullptr;
            int nLine = 0;
            bOk = pColon != nullptr && std::strlen(pColon + 1) == 1 &&
                  ParseInto(std::string(value, pColon).c_str(), 1, MAX_LINE, nLine);
            if (bOk)
                options.m_mapReplyChar[nLine] = pColon[1];
        } else if (strArg == "--split-after") {
            bOk = ParseInto(value, 0, MAX_LINE, options.m_nSplitAfter);
        } else if (strArg == "--split-gap") {
            bOk = ParseInto(value, 0, 10000, options.m_nSplitGapMs);
        } else if (strArg == "--restart-after") {
            bOk = ParseInto(value, 1, MAX_LINE, options.m_nRestartAfter);
        } else if (strArg == "--hangup-after") {
            bOk = ParseInto(value, 1, MAX_LINE, options.m_nHangupAfter);
        } else if (strArg == "--refuse-download") {
            bOk = ParseInto(value, 1, MAX_LINE, options.m_nRefuseDownload);
        } else if (strArg == "--prompt-gap") {
            bOk = ParseInto(value, 0, 10000, options.m_nPromptGapMs);
        } else if (strArg == "--ok-after") {
            bOk = ParseInto(value, 1, MAX_LINE, options.m_nOkAfter);
        } else if (strArg == "--ok-end") {
            bOk = ParseOkEnd(value, options);
        } else if (strArg == "--app-chatter") {
            bOk = ParseInto(value, 1, 60000, options.m_nAppChatterMs);
        } else if (strArg == "--endless") {
            bOk = ParseEndless(value, options);
        } else if (strArg == "--record") {
            bOk = value != nullptr && *value != '\0';
            if (bOk)
                options.m_strRecord = value;
        } else if (strArg == "--seed") {
            bOk = ParseInto(value, 0, 0xFFFFFFFFull, options.m_nSeed);
        } else {
            strError = "unknown option " + strArg;
            return ESimParse::FAILED;
        }

        if (!bOk) {
            strError = value != nullptr ? "bad value '" + std::string(value) + "' for " + strArg
                                        : "missing value for " + strArg;
            return ESimParse::FAILED;
        }
        if (bValueUsed)
            ++i;
    }
    return ESimParse::RUN;
}
