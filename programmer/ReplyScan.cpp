// The reply tables, one row one case. When several rows name a state, the
// last one wins, except an error: once found it stands for the whole step.
#include "ReplyScan.h"

#include "ProgFailure.h"
#include "ProgTypes.h"

namespace {

SRuleAction Log(WString strText)
{
    SRuleAction action;
    action.eKind = SRuleAction::LOG;
    action.strText = std::move(strText);
    return action;
}

SRuleAction Pause(int nMs)
{
    SRuleAction action;
    action.eKind = SRuleAction::PAUSE;
    action.nMs = nMs;
    return action;
}

SRuleFailure Failure(int eCause, int nStatus, std::string strMessage, char16_t cReply = 0)
{
    SRuleFailure failure;
    failure.eCause = eCause;
    failure.nStatus = nStatus;
    failure.strMessage = std::move(strMessage);
    failure.cReply = cReply;
    return failure;
}

std::string Lines(const SLineReplyContext& context)
{
    return "line " + std::to_string(context.nLinesSent) + " of " + std::to_string(context.nLinesTotal);
}

}  // namespace

SVersionResult ScanVersionText(std::u16string_view text, int eVerdict, SVersionScan& scan)
{
    SVersionResult result;
    result.eVerdict = eVerdict;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        switch (c) {
        case u'v':
            result.actions.push_back(Log(u"v"));
            result.actions.push_back(Log(u"\r\nGet Version: "));
            i += 1;
            break;
        case u'[':
            scan.bCollecting = true;
            scan.strText.clear();
            i += 1;
            break;
        case u']':
            result.bStopCountdown = true;
            scan.bClosed = true;
            scan.bCollecting = false;
            result.actions.push_back(Log(scan.strText));
            result.actions.push_back(Log(u"\r\n:>"));
            result.bQuietOff = true;
            i += 1;
            break;
        case u'\r':
        case u'\n':
            i += 1;
            break;
        case u':':
            if (i + 1 < text.size() && text[i + 1] == u'>') {
                // Only the prompt after this reply's "]" ends the query; one
                // before it is the previous command's, arriving late, and
                // would end the query before its version text.
                if (scan.bClosed) {
                    result.eVerdict = PROG_STATE_READY;
                    result.bStopCountdown = true;
                }
                i += 2;
                break;
            }
            [[fallthrough]];  // a ":" before anything but ">" is an ordinary character
        default:
            // A board that opens "[" and never closes it must not grow the text for ever.
            if (scan.bCollecting && scan.strText.size() < VERSION_TEXT_LIMIT)
                scan.strText += c;
            i += 1;
            break;
        }
    }
    return result;
}

SLoaderStartResult ScanLoaderStartText(std::u16string_view text, bool bEeprom, int eVerdict)
{
    SLoaderStartResult result;
    result.eVerdict = eVerdict;
    const char16_t cAccept = bEeprom ? u'e' : u'f';
    for (const char16_t c : text) {
        if (result.eVerdict == PROG_STATE_ERROR)
            break;
        if (c == cAccept) {
            result.bStopCountdown = true;
            result.actions.push_back(Log(bEeprom ? u"Download Eeprom... " : u"Download Flash... "));
            result.eVerdict = bEeprom ? PROG_STATE_EEPROM_LOADER_INIT : PROG_STATE_FLASH_LOADER_INIT;
        } else if (c == u'>') {
            result.bStopCountdown = true;
            result.failure = Failure(PROG_CAUSE_REFUSED, PROG_STATUS_ERROR,
                                     std::string("the bootloader refused the download: it answered \">\" to \"") +
                                         (bEeprom ? "eE" : "fF") + "\"");
            result.eVerdict = PROG_STATE_ERROR;
        }
        // Any other character (CR, LF, the capital letter, ":"): no action.
    }
    return result;
}

SLineReplyResult ScanLineReplyText(std::u16string_view text, int eVerdict, const SLineReplyContext& context)
{
    const int eLoader = context.bEeprom ? PROG_STATE_EEPROM_LOADER : PROG_STATE_FLASH_LOADER;
    SLineReplyResult result;
    result.eVerdict = eVerdict;
    result.bEnded = context.bEnded;
    bool bPrompt = context.bPrompt;
    // After "OK" the transfer is over: what follows asks for no line.
    auto next = [&result, eLoader] {
        if (!result.bEnded)
            result.eVerdict = eLoader;
    };
    auto fail = [&result](SRuleFailure failure) {
        result.failure = std::move(failure);
        result.eVerdict = PROG_STATE_ERROR;
    };

    std::size_t i = 0;
    while (i < text.size() && result.eVerdict != PROG_STATE_ERROR) {
        const char16_t c = text[i];
        if (c == u'O') {
            if (i + 1 == text.size())
                break;  // the "K" may still be on its way: keep the "O" for the next burst
            if (text[i + 1] != u'K') {
                i += 1;  // an "O" before anything but "K" is an ordinary character
                continue;
            }
            i += 2;
            if (result.bEnded)
                continue;  // the transfer has ended already
            // End of the transfer. "OK" confirms the image only when the whole
            // file has gone out, unchanged, with nothing else on the line.
            result.bEnded = true;
            result.actions.push_back({SRuleAction::CLOSE_FILE, {}, 0});
            const bool bConfirmed = context.bWhole && !context.bChanged;
            result.bConfirmed = bConfirmed;
            result.bTakePrompt = bPrompt;
            result.actions.push_back(Log(u"OK"));
            if (context.bFound)
                result.actions.push_back(Log(u"[BTL-ZR]"));
            if (bPrompt)
                result.actions.push_back(Log(u"\r\n:>"));
            // A file found changed could not be sent whole: that is its cause.
            if (context.bChanged) {
                fail(Failure(PROG_CAUSE_FILE_CHANGED, PROG_STATUS_ERROR, "the HEX file changed while it was sent"));
            } else if (!context.bWhole) {
                fail(Failure(PROG_CAUSE_EARLY_OK, PROG_STATUS_ERROR,
                             "the bootloader said \"OK\" after " + Lines(context) + ", before the whole file was sent"));
            } else {
                // Both forms end here, prompt or not: the EEPROM form no
                // longer waits for a prompt after "OK", which a board that
                // answers "OK>" or "OK" alone never sends and nothing asks for.
                result.eVerdict = PROG_STATE_READY;
            }
            bPrompt = false;
            continue;
        }
        i += 1;
        switch (c) {
        case u'.':
        case u'*':
        case u'!':
            next();
            break;
        case u'w':
            result.actions.push_back(Pause(50));
            next();
            break;
        case u'0': case u'1': case u'2': case u'3': case u'4':
        case u'5': case u'6': case u'7': case u'8': case u'9':
            if (!context.bEeprom) {
                result.actions.push_back(Pause(10 * (c - u'0')));
                next();
            }
            break;
        case u'z':
            if (!context.bEeprom) {
                result.actions.push_back(Pause(1300));
                next();
            }
            break;
        case u'B':
        case u'C':
        case u'P': {
            if (context.bEeprom) {
                const char16_t log[] = {u'\r', u'\n', u'E', u'r', u'r', u'o', u'r', u':', u' ', c, 0};
                result.actions.push_back(Log(log));
            }
            const int nStatus = c == u'B'   ? PROG_STATUS_ERR_INV_RESPONSE
                                : c == u'C' ? PROG_STATUS_ERR_INV_CSUM
                                            : PROG_STATUS_ERR_RCVD_ERROR;
            fail(Failure(PROG_CAUSE_BOARD_ERROR, nStatus,
                         std::string("the bootloader answered \"") + static_cast<char>(c) + "\" to " + Lines(context),
                         c));
            break;
        }
        case u'>':
            // After "OK" this is the prompt. Before it, the board has left the
            // transfer without confirming the image: that is no success.
            if (!result.bEnded)
                fail(Failure(PROG_CAUSE_LEFT_TRANSFER, PROG_STATUS_ERROR,
                             "the bootloader left the transfer (\">\" instead of \"OK\") after " + Lines(context)));
            break;
        default:
            break;  // CR, LF, "?", ":", letters: no action
        }
        // A pause holds the step: what follows it is scanned after it, with
        // whatever arrives meanwhile.
        if (!result.actions.empty() && result.actions.back().eKind == SRuleAction::PAUSE)
            break;
    }
    result.nConsumed = i;
    return result;
}
