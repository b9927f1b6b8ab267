// The reply rules of the bootloader dialogue as pure scans: each reads pending
// text from its front, one row one case in the order of the reply tables, and
// yields the next state and the list of things to do about it (log a text,
// pause, close the HEX file). A scan does no I/O, never sleeps and touches no
// member of the programmer; the programmer runs it under its guard and carries
// the actions out after letting go (BootloaderRules.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Text.h"

struct SRuleAction {
    enum EKind { LOG, PAUSE, CLOSE_FILE } eKind = LOG;
    WString strText;  // LOG
    int nMs = 0;      // PAUSE
};

// A failure a scan found; eCause PROG_CAUSE_NONE when there is none.
struct SRuleFailure {
    int eCause = 0;
    int nStatus = 0;
    std::string strMessage;
    char16_t cReply = 0;
};

// ---- version reply ----------------------------------------------------------

// What the version rules keep from one scan to the next: the version text and
// the collecting flag across bursts, and whether this query's "]" has come.
struct SVersionScan {
    bool bCollecting = false;
    WString strText;
    bool bClosed = false;
};

struct SVersionResult {
    int eVerdict = 0;
    bool bStopCountdown = false;
    bool bQuietOff = false;
    std::vector<SRuleAction> actions;
};

// The version text is kept to this many characters.
constexpr std::size_t VERSION_TEXT_LIMIT = 1024;

// Scans the whole text; eVerdict is the waiting state the scan starts from.
SVersionResult ScanVersionText(std::u16string_view text, int eVerdict, SVersionScan& scan);

// ---- loader start -------------------------------------------------------------

struct SLoaderStartResult {
    int eVerdict = 0;
    bool bStopCountdown = false;
    std::vector<SRuleAction> actions;
    SRuleFailure failure;
};

// Scans the whole text; a refusal stands, whatever follows it.
SLoaderStartResult ScanLoaderStartText(std::u16string_view text, bool bEeprom, int eVerdict);

// ---- line reply -----------------------------------------------------------------

struct SLineReplyContext {
    bool bEeprom = false;
    bool bPrompt = false;       // the prompt flag as the scan begins
    bool bFound = false;        // the banner flag
    bool bWhole = false;        // the file's last line has gone out
    bool bChanged = false;      // a part of the file read for sending was not what was counted
    bool bEnded = false;        // an "OK" was read earlier in this step
    int nLinesSent = 0;
    int nLinesTotal = 0;
};

struct SLineReplyResult {
    int eVerdict = 0;
    std::size_t nConsumed = 0;  // characters taken from the front of the text
    bool bEnded = false;        // "OK" has been read (now or earlier in this step)
    bool bTakePrompt = false;   // the end of the transfer has used up the prompt flag
    bool bConfirmed = false;    // ... and confirms the image: status Ready
    std::vector<SRuleAction> actions;
    SRuleFailure failure;       // the verdict is Error when this has a cause
};

// Scans from the front until the text is used up, a pause is to be made
// (the rest waits for the next pass, after the pause), an "O" ends the text
// (its "K" may be on its way), or an error is found.
SLineReplyResult ScanLineReplyText(std::u16string_view text, int eVerdict, const SLineReplyContext& context);
