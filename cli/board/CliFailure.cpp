/*
 * Turns a failure record of the engine into the exit code and the reason that a failure line
 * shows. DescribeEngineFailure tells by the serial number whether the record is new, takes the
 * exit code from its cause, then picks the engine's own sentence or one built from the record's
 * fields, and last swaps the engine's file name for the user's. EscapedBytes stands apart and
 * makes raw bytes readable. No function keeps state between calls.
 */
#include "CliFailure.h"

#include <cstdio>
#include <cstring>

#include "CliExitCodes.h"

namespace {

std::string ErrnoText(int nErrno)
{
    // Brings its own leading space and is empty for 0, so callers append it without a test.
    return nErrno != 0 ? std::string(" (") + std::strerror(nErrno) + ")" : std::string();
}

// "line 8 of 21"; empty when no line is concerned.
std::string Lines(const SProgFailure& f)
{
    if (f.nLine <= 0)
        return std::string();
    std::string strText = "line " + std::to_string(f.nLine);
    if (f.nLinesTotal > 0)
        strText += " of " + std::to_string(f.nLinesTotal);
    return strText;
}

std::string LineText(const SProgFailure& f)
{
    // Tests the same condition as Lines, so " at " never stands without a line behind it.
    return f.nLine > 0 ? " at " + Lines(f) : std::string();
}

// The reason from the record's fields: when the engine gave no sentence, and
// for the board's error letters, which its sentence does not explain.
std::string ReasonFromFields(const SProgFailure& f)
{
    const std::string strAwaited = f.strAwaited.empty() ? "its answer" : f.strAwaited;
    switch (f.eCause) {
    case PROG_CAUSE_PORT_CLOSED: return "the port is not open" + ErrnoText(f.nErrno);
    case PROG_CAUSE_DEVICE_GONE: return "the serial device went away" + ErrnoText(f.nErrno);
    case PROG_CAUSE_WRITE_FAILED: return "a write to the port failed" + ErrnoText(f.nErrno);
    case PROG_CAUSE_NO_RESPONSE: return "no answer from the board while waiting for " + strAwaited;
    case PROG_CAUSE_NO_PROGRESS:
        return "the board kept sending, but never " + strAwaited +
               (f.strDetail.empty() ? std::string() : ": " + f.strDetail);
    case PROG_CAUSE_REFUSED: return "the board refused the download";
    case PROG_CAUSE_BOARD_ERROR: {
        const char* pszMeaning = BoardReplyMeaning(f.cReply);
        // The reply is a 16-bit unit; only printable ASCII survives the narrowing cast, so 0x07
        // shows as '?'.
        const std::string strReply =
            f.cReply >= 0x20 && f.cReply < 0x7F ? std::string(1, static_cast<char>(f.cReply)) : "?";
        std::string strText = "the board answered '" + strReply + "'";
        if (*pszMeaning)
            strText += std::string(" (") + pszMeaning + ")";
        if (f.nLine > 0)
            strText += " to " + Lines(f);
        return strText;
    }
    case PROG_CAUSE_LEFT_TRANSFER: return "the board left the transfer without \"OK\"" + LineText(f);
    case PROG_CAUSE_EARLY_OK: return "the board said \"OK\" before the last line went out" + LineText(f);
    case PROG_CAUSE_BOARD_RESTARTED: return "the board restarted during the transfer" + LineText(f);
    case PROG_CAUSE_FILE:
        return "the file cannot be read" + ErrnoText(f.nErrno) + (f.strDetail.empty() ? "" : ": " + f.strDetail);
    case PROG_CAUSE_LINE: return "a line of the file cannot be sent whole" + LineText(f);
    case PROG_CAUSE_FILE_CHANGED: return "the file changed while it was sent";
    case PROG_CAUSE_DISTURBED: return "a connect request or a reset went out during the transfer";
    case PROG_CAUSE_RX_OVERFLOW: return "the board sent more than the receive buffer holds: replies were lost";
    case PROG_CAUSE_START_REFUSED: return "the board refused: its bootloader announced itself instead of the application";
    default: return std::string("the engine failed (") + ProgCauseName(f.eCause) + ")";
    }
}

void ReplaceAll(std::string& strText, const std::string& strFrom, const std::string& strTo)
{
    // An empty strFrom matches at every position, so the loop below would insert strTo without
    // end.
    if (strFrom.empty() || strFrom == strTo)
        return;
    // The search resumes behind the inserted text: "a.hex" replaced by "dir/a.hex" contains the
    // old name again and would otherwise be replaced forever.
    for (std::size_t n = strText.find(strFrom); n != std::string::npos; n = strText.find(strFrom, n + strTo.size()))
        strText.replace(n, strFrom.size(), strTo);
}

}  // namespace

const char* BoardReplyMeaning(char16_t cReply)
{
    switch (cReply) {
    case u'B': return "malformed record";
    case u'C': return "checksum error";
    case u'P': return "address outside memory";
    default: return "";
    }
}

int ExitCodeForCause(int eCause)
{
    switch (eCause) {
    case PROG_CAUSE_PORT_CLOSED:
    case PROG_CAUSE_DEVICE_GONE:
    case PROG_CAUSE_WRITE_FAILED:
        return CLI_EXIT_PORT;
    case PROG_CAUSE_NO_RESPONSE:
    case PROG_CAUSE_NO_PROGRESS:
        return CLI_EXIT_NO_ANSWER;
    case PROG_CAUSE_FILE:
    case PROG_CAUSE_LINE:
    case PROG_CAUSE_FILE_CHANGED:
        return CLI_EXIT_HEX_FILE;
    // A cause not listed above, a newly added one included, counts as a board error.
    default:
        return CLI_EXIT_BOARD_ERROR;
    }
}

bool DescribeEngineFailure(const SProgFailure& failure, unsigned nSerialBefore, const std::string& strFile,
                           const std::string& strEnginePath, SCliFailure& out)
{
    // Any difference in the serial counts as new, not just a higher number. On false, out is left
    // untouched.
    if (failure.nSerial == nSerialBefore || failure.eCause == PROG_CAUSE_NONE)
        return false;
    out.nExit = ExitCodeForCause(failure.eCause);
    // The board's error letter is told by its meaning, which the engine's
    // sentence leaves out; a refused start keeps the tool's own words.
    const bool bOwnWords = failure.eCause == PROG_CAUSE_BOARD_ERROR || failure.eCause == PROG_CAUSE_START_REFUSED;
    out.strReason = failure.strMessage.empty() || bOwnWords ? ReasonFromFields(failure) : failure.strMessage;
    // Runs on the chosen text, so a path quoted in strDetail is replaced as well as one in the
    // engine's sentence.
    ReplaceAll(out.strReason, strEnginePath, strFile);
    return true;
}

std::string EscapedBytes(const std::string& strBytes, std::size_t nMax)
{
    std::string strOut = "\"";
    std::size_t nShown = 0;
    // Unsigned, so that bytes from 0x80 up stay positive and print as two hex digits, such as
    // \xE9.
    for (unsigned char c : strBytes) {
        // Counts input bytes, not the longer escaped output, and cuts only when one more byte
        // exists: with nMax 2, ab stays whole and abc becomes "ab"...
        if (nShown++ == nMax)
            return strOut + "\"...";
        switch (c) {
        case '\r': strOut += "\\r"; break;
        case '\n': strOut += "\\n"; break;
        case '\t': strOut += "\\t"; break;
        // Escaped too, so that a backslash the board sent cannot be mistaken for the start of an
        // escape.
        case '\\': strOut += "\\\\"; break;
        case '"': strOut += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                strOut += static_cast<char>(c);
            } else {
                char szHex[8];
                std::snprintf(szHex, sizeof szHex, "\\x%02X", c);
                strOut += szHex;
            }
        }
    }
    return strOut + "\"";
}
