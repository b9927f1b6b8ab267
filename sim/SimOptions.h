// The simulated backplane's settings and the parsing of its command line.
//
// ParseSimOptions takes the options as getopt_long does (short ones bundled,
// long ones by a unique prefix, "--opt=value", "--"), through getopt_long
// itself; it runs on the caller's thread, one parse at a time (getopt's
// globals are guarded), never reorders argv and never prints. Line numbers in the fault settings count every
// line the board receives while it takes HEX lines, over the whole run and
// starting at 1, so a fault fires once and a retried download goes through.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// A reply that never ends: the board keeps sending it and listens only for a
// reset frame.
enum class EEndlessReply {
    NONE,
    VERSION,  // the version text after "[" never closes
    PROMPT,   // the answer to "iI" never reaches its prompt
    LINE,     // the answer to one HEX line
};

// What follows the "OK" for the end record.
enum class EOkEnd {
    PROMPT,   // CR LF ":>"
    GT,       // ">" alone: "OK>"
    CRLF_GT,  // CR LF ">"
    BARE,     // nothing: "OK" alone
};

class CSimOptions {
public:
    virtual ~CSimOptions() = default;

    int m_nUnit = 0;                       // answers reset frames for this unit only
    std::string m_strLink;                 // symbolic link to the pty slave; empty: none
    bool m_bOnce = false;                  // end when the first download has ended
    bool m_bPromptWithBanner = true;       // ":>" right after "[BTL-ZR]" CR LF
    std::string m_strVersion = "ZR-2.07-SIM";  // --version-text: what the board answers "vV" with
    std::uint32_t m_nFlashSize = 128 * 1024;
    std::uint32_t m_nEepromSize = 4 * 1024;
    std::uint32_t m_nPageSize = 512;       // an erase is simulated where a record enters a new page
    int m_nPageDelayMs = 0;                // 0: no erase pauses
    int m_nBaud = 0;                       // 0: unpaced
    std::string m_strDumpFlash;
    std::string m_strDumpEeprom;
    bool m_bStrict = false;                // blank and comment lines answered "B"
    bool m_bVerbose = false;
    std::string m_strRecord;               // every byte received, appended as it arrives

    // Faults.
    bool m_bDeaf = false;                  // answers nothing at all: a board that is off
    int m_nSilentAfter = 0;                // 0: never
    std::set<int> m_setDropReply;
    std::map<int, char> m_mapReplyChar;
    bool m_bNoise = false;
    bool m_bNul = false;
    bool m_bSplit = false;
    int m_nSplitGapMs = 2;
    int m_nSplitAfter = 0;                 // replies sent whole before splitting starts
    int m_nRestartAfter = 0;               // 0: never
    int m_nHangupAfter = 0;                // 0: never
    int m_nRefuseDownload = 0;             // refuse this many download starts first
    int m_nPromptGapMs = 0;                // the prompt that ends a reply comes this much later
    int m_nOkAfter = 0;                    // 0: never; otherwise "OK" for line N, early or not
    EOkEnd m_eOkEnd = EOkEnd::PROMPT;      // for flash and EEPROM alike
    int m_nAppChatterMs = 0;               // 0: none; the application's status line period
    EEndlessReply m_eEndless = EEndlessReply::NONE;
    int m_nEndlessLine = 0;                // for EEndlessReply::LINE
    std::uint32_t m_nSeed = 1;
};

enum class ESimParse { RUN, HELP, VERSION, FAILED };

// Fills options from argv[1..]; on FAILED strError says why.
ESimParse ParseSimOptions(int argc, const char* const* argv, CSimOptions& options,
                          std::string& strError);

// The text of --help.
const char* SimUsageText();
