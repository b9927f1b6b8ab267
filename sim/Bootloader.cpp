/*
 * Turns received bytes into a list of actions for the runner; nothing here sleeps or writes, even
 * a pause is only an entry in that list. Each byte passes the reset scanner first and, unless it
 * wakes the board, goes on to the handler for the current mode. Command letters are paired in
 * OnCommandByte, while HEX bytes are gathered until LF and then judged by OnLine, where most
 * configured faults take effect. m_eMode ties it together: it selects the handler and tells
 * whether the board talks unasked. The line count runs on across downloads and restarts, so fault
 * line numbers refer to the whole run.
 */
#include "Bootloader.h"

#include <cstdio>

namespace {

const char BANNER[] = "[BTL-ZR]\r\n";
const char PROMPT[] = ":>";
const char APP_STARTED[] = "[SA]\r\n";
// The application needs a moment to come up before it announces itself.
constexpr int APP_START_MS = 100;
// An endless reply comes as fast as a busy board writes.
constexpr int STUCK_PERIOD_MS = 10;

// The characters OnLine itself rejects a line with: B malformed or not accepted, C checksum, P out
// of range. Configured as an override, they end the download.
bool IsErrorReply(char c) { return c == 'B' || c == 'C' || c == 'P'; }

}  // namespace

// Only a reference to the options is kept, so they must outlive this object.
CBootloader::CBootloader(const CSimOptions& options)
    : m_options(options),
      m_scanner(options.m_nUnit),
      m_flash(options.m_nFlashSize, options.m_nPageSize),
      m_eeprom(options.m_nEepromSize, options.m_nPageSize),
      m_eMode(EBootMode::SILENT),
      m_chPendingCommand(0),
      m_bEepromLoader(false),
      m_bLineOverflow(false),
      m_nLines(0),
      m_nRefused(0),
      m_nStatusLines(0)
{
}

int CBootloader::UnaskedPeriodMs() const
{
    if (m_eMode == EBootMode::STUCK)
        return STUCK_PERIOD_MS;
    // Silent with chatter configured: the application runs.
    if (m_eMode == EBootMode::SILENT && m_options.m_nAppChatterMs > 0)
        return m_options.m_nAppChatterMs;
    return 0;
}

std::string CBootloader::TakeUnaskedText()
{
    if (m_eMode == EBootMode::STUCK)
        return m_strStuckFill;
    // Nothing is due in this mode; the runner sends no empty text.
    if (UnaskedPeriodMs() == 0)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "app: status %d ok\r\n", ++m_nStatusLines);
    return text;
}

void CBootloader::SendWithPrompt(CSimActions& out, const std::string& strBody) const
{
    // Body and prompt normally form one send. With a gap they become two, which the runner counts,
    // and may follow with noise, as two separate replies.
    if (m_options.m_nPromptGapMs <= 0 || strBody.empty()) {
        out.Send(strBody + PROMPT);
        return;
    }
    out.Send(strBody);
    out.Pause(m_options.m_nPromptGapMs);
    out.Send(PROMPT);
}

void CBootloader::GetStuck(const std::string& strFill)
{
    m_eMode = EBootMode::STUCK;
    m_chPendingCommand = 0;
    // An empty fill, as from an empty configured version, would send nothing and so not look
    // endless.
    m_strStuckFill = strFill.empty() ? std::string("?") : strFill;
}

void CBootloader::OnByte(std::uint8_t nByte, CSimActions& out)
{
    // Checked before the scanner, so not even a reset frame wakes a deaf board.
    if (m_options.m_bDeaf)
        return;
    // The scanner sees each byte in every mode, which is how a reset frame can break into a
    // download. Only the byte that completes a wake-up is used up; the ones before it have already
    // gone to the mode's handler.
    if (OnScanEvent(m_scanner.OnByte(nByte), out))
        return;
    switch (m_eMode) {
    case EBootMode::SILENT:
    case EBootMode::HUNG:
    case EBootMode::STUCK:
        break;
    case EBootMode::COMMAND:
        OnCommandByte(nByte, out);
        break;
    case EBootMode::LOADER:
        OnLoaderByte(nByte, out);
        break;
    }
}

// True when the byte woke the board and is used up.
bool CBootloader::OnScanEvent(EScanEvent eEvent, CSimActions& out)
{
    char text[128];
    switch (eEvent) {
    case EScanEvent::NONE:
        return false;
    case EScanEvent::RESET:
        if (m_options.m_bVerbose)
            out.Trace("reset frame for unit " + std::to_string(m_options.m_nUnit));
        Boot(out);
        return true;
    case EScanEvent::CONNECT:
        // While HEX lines are being taken, these letters are just part of a line and must reach
        // the loader.
        if (m_eMode != EBootMode::SILENT && m_eMode != EBootMode::COMMAND)
            return false;
        // A running application does not know the bootloader's connect request.
        if (m_eMode == EBootMode::SILENT && m_options.m_nAppChatterMs > 0)
            return false;
        if (m_options.m_bVerbose)
            out.Trace("connect request");
        Boot(out);
        return true;
    // A rejected frame is reported even when not verbose, and its last byte still goes to the
    // mode's handler.
    case EScanEvent::FRAME_BAD_CRC:
        std::snprintf(text, sizeof text, "ignored a reset frame with CRC %04X, expected %04X",
                      m_scanner.FrameCrc(), m_scanner.ExpectedCrc());
        out.Report(text);
        return false;
    case EScanEvent::FRAME_BAD_BODY:
        out.Report("ignored a reset frame with an unknown body");
        return false;
    case EScanEvent::FRAME_OTHER_UNIT:
        std::snprintf(text, sizeof text, "ignored a reset frame for unit %d (this board is unit %d)",
                      m_scanner.FrameUnit(), m_options.m_nUnit);
        out.Report(text);
        return false;
    }
    return false;
}

void CBootloader::Boot(CSimActions& out)
{
    // Leaves both memory images and the line and refusal counts alone. A download cut off here
    // gets no DownloadEnded, so a restart in mid-transfer does not finish a --once run.
    m_eMode = EBootMode::COMMAND;
    m_chPendingCommand = 0;
    // Drops what the bytes of the reset frame, or a half-received HEX line, have left behind.
    m_strLine.clear();
    m_bLineOverflow = false;
    if (m_options.m_bPromptWithBanner)
        SendWithPrompt(out, BANNER);
    else
        out.Send(BANNER);
}

// A command is a small letter followed by its capital; anything else between
// commands is ignored, so stray bytes cannot start one.
void CBootloader::OnCommandByte(std::uint8_t nByte, CSimActions& out)
{
    // For "fF", 'f' is held and 'F' matches it. "ffF" works too, since a second small letter
    // replaces the first, but a CR in between clears the pending one.
    if (m_chPendingCommand != 0 && nByte == m_chPendingCommand - 'a' + 'A') {
        const char chCommand = m_chPendingCommand;
        m_chPendingCommand = 0;
        OnCommand(chCommand, out);
    } else {
        m_chPendingCommand = (nByte >= 'a' && nByte <= 'z') ? static_cast<char>(nByte) : 0;
    }
}

void CBootloader::OnCommand(char chCommand, CSimActions& out)
{
    if (m_options.m_bVerbose)
        out.Trace(std::string("command ") + chCommand + static_cast<char>(chCommand - 'a' + 'A'));
    switch (chCommand) {
    case 'i':
        if (m_options.m_eEndless == EEndlessReply::PROMPT) {
            out.Send("\r\n");
            GetStuck("\r\n");
            break;
        }
        SendWithPrompt(out, "\r\n");
        break;
    case 'v':
        if (m_options.m_eEndless == EEndlessReply::VERSION) {
            // The bracket stays open: the version text follows again and again, and "]" never
            // comes.
            out.Send("v\r\n[" + m_options.m_strVersion);
            GetStuck(m_options.m_strVersion);
            break;
        }
        SendWithPrompt(out, "v\r\n[" + m_options.m_strVersion + "]\r\n");
        break;
    case 'f':
    case 'e':
        // Flash and EEPROM requests share the count. With 2 configured, the first two get just a
        // prompt and the board stays in command mode; the third is accepted.
        if (m_nRefused < m_options.m_nRefuseDownload) {
            ++m_nRefused;
            SendWithPrompt(out, "\r\n");
            break;
        }
        // Set before Begin, which gives only the chosen memory a fresh image; the other keeps its
        // contents.
        m_bEepromLoader = chCommand == 'e';
        (m_bEepromLoader ? m_eeprom : m_flash).Begin();
        m_eMode = EBootMode::LOADER;
        m_strLine.clear();
        m_bLineOverflow = false;
        out.Send(std::string(1, chCommand) + "\r\n");
        break;
    case 'g':
        out.Send("g");
        out.Pause(APP_START_MS);
        out.Send(APP_STARTED);
        // The mode changes at once, yet "[SA]" still precedes any status line, because the runner
        // finishes this list before it asks for unasked text.
        m_eMode = EBootMode::SILENT;
        break;
    default:
        if (m_options.m_bVerbose)
            out.Trace("unknown command ignored");
        break;
    }
}

void CBootloader::OnLoaderByte(std::uint8_t nByte, CSimActions& out)
{
    if (nByte == '\n') {
        OnLine(out);
        // Cleared only after OnLine, which reads both the line and the overflow flag.
        m_strLine.clear();
        m_bLineOverflow = false;
    } else if (m_strLine.size() < MAX_LINE) {
        m_strLine += static_cast<char>(nByte);
    } else {
        // The 1025th byte sets this, and OnLine then treats the line as malformed instead of
        // parsing its first 1024 bytes.
        m_bLineOverflow = true;
    }
}

// Flash: a digit asks the programmer to wait ten times its value in ms, "z"
// 1300 ms. The EEPROM side of the programmer only honours "w" (50 ms).
char CBootloader::PageReply() const
{
    const int nMs = m_options.m_nPageDelayMs;
    if (m_bEepromLoader)
        return 'w';
    // Rounded up, so that the requested wait covers the delay: 25 ms gives '3' (30 ms), 90 gives
    // '9', and 91 already gives 'z'.
    if (nMs <= 90)
        return static_cast<char>('0' + (nMs + 9) / 10);
    return 'z';
}

void CBootloader::OnLine(CSimActions& out)
{
    // Counts from 1, so a fault option of 0 matches no line. The three faults that follow return
    // before the line is parsed, so such a line programs nothing.
    const int nLine = ++m_nLines;
    // A board that restarts is busy booting, not reading: the line that comes
    // next is lost and the banner is its only answer.
    if (m_options.m_nRestartAfter != 0 && nLine == m_options.m_nRestartAfter + 1) {
        if (m_options.m_bVerbose)
            out.Trace("line " + std::to_string(nLine) + ": restart");
        Boot(out);
        return;
    }
    // A comparison, not an equality: after a reset frame and a new download, the next line hangs
    // the board again.
    if (m_options.m_nSilentAfter != 0 && nLine > m_options.m_nSilentAfter) {
        m_eMode = EBootMode::HUNG;
        if (m_options.m_bVerbose)
            out.Trace("line " + std::to_string(nLine) + ": hung, no more replies");
        return;
    }

    if (m_options.m_eEndless == EEndlessReply::LINE && nLine == m_options.m_nEndlessLine) {
        if (m_options.m_bVerbose)
            out.Trace("line " + std::to_string(nLine) + ": an endless reply");
        out.Send("?");
        GetStuck("?");
        return;
    }

    CHexLoader& loader = m_bEepromLoader ? m_eeprom : m_flash;
    const auto itOverride = m_options.m_mapReplyChar.find(nLine);
    const bool bOverride = itOverride != m_options.m_mapReplyChar.end();

    std::string strReply = ".";
    bool bEnded = false;
    bool bOk = false;
    bool bPagePause = false;
    // The record never reaches the loader, so the image stays as it was. Any other override
    // character changes only the answer, and the line is still parsed and loaded.
    if (bOverride && IsErrorReply(itOverride->second)) {
        strReply = "";   // rejected without being looked at
        bEnded = true;
    } else {
        SHexRecord record;
        if (m_bLineOverflow)
            record.eKind = EHexLine::MALFORMED;
        else
            record = CHexRecordParser::Parse(m_strLine);
        switch (record.eKind) {
        case EHexLine::BLANK:
        case EHexLine::COMMENT:
            // Without strict, blank and comment lines are acknowledged with "." like a record.
            if (m_options.m_bStrict) {
                strReply = "B";
                bEnded = true;
            }
            break;
        case EHexLine::MALFORMED:
            strReply = "B";
            bEnded = true;
            break;
        case EHexLine::BAD_CHECKSUM:
            strReply = "C";
            bEnded = true;
            break;
        case EHexLine::RECORD:
            switch (loader.Load(record)) {
            case ELoadResult::PROGRAMMED:
                break;
            case ELoadResult::NEW_PAGE:
                // With no delay configured, a new page is answered with a plain ".".
                bPagePause = m_options.m_nPageDelayMs > 0;
                if (bPagePause)
                    strReply = std::string(1, PageReply());
                break;
            case ELoadResult::END_OF_FILE:
                strReply = "OK\r\n";
                bEnded = true;
                bOk = true;
                break;
            case ELoadResult::OUT_OF_RANGE:
                strReply = "P";
                bEnded = true;
                break;
            }
            break;
        }
        // A board that answers a bad line with a good character carries on.
        if (bOverride && !bOk)
            bEnded = false;
    }
    if (bOverride)
        strReply = std::string(1, itOverride->second);
    // A board that takes the transfer for complete too soon.
    if (nLine == m_options.m_nOkAfter) {
        // Placed after the override, so it wins over it, and it turns even a rejected line into a
        // successful end.
        strReply = "OK\r\n";
        bEnded = true;
        bOk = true;
    }
    // False when an override has replaced the "OK" of the last record; the download then still
    // ends as successful, but no prompt follows.
    bool bWithPrompt = bOk && strReply == "OK\r\n";
    // Boards end a transfer in more ways than with the prompt.
    if (bWithPrompt && m_options.m_eOkEnd != EOkEnd::PROMPT) {
        strReply = m_options.m_eOkEnd == EOkEnd::GT        ? "OK>"
                   : m_options.m_eOkEnd == EOkEnd::CRLF_GT ? "OK\r\n>"
                                                           : "OK";
        bWithPrompt = false;
    }

    // Only the answer is lost: the record is already in the image, and the page pause and the end
    // of the download still happen.
    const bool bDrop = m_options.m_setDropReply.count(nLine) != 0;
    if (m_options.m_bVerbose)
        out.Trace("line " + std::to_string(nLine) + ": " + EscapeBytes(m_strLine) + " -> " +
                  (bDrop ? "(reply dropped)" : EscapeBytes(bWithPrompt ? strReply + PROMPT : strReply)));
    if (!bDrop && bWithPrompt)
        SendWithPrompt(out, strReply);
    else if (!bDrop)
        out.Send(strReply);
    // Queued after the reply, so the programmer is told to wait first. The runner reads nothing
    // during the pause.
    if (bPagePause)
        out.Pause(m_options.m_nPageDelayMs);
    if (bEnded) {
        m_eMode = EBootMode::COMMAND;
        m_chPendingCommand = 0;
        out.DownloadEnded(bOk);
    }
    // Added last, so that the reply goes out before the run ends and HANGUP is what End reports.
    if (nLine == m_options.m_nHangupAfter)
        out.Hangup();
}
