// The reply rules of the bootloader dialogue: one row, one case, in the order
// of the reply tables. Each scan takes the pending text from its front and
// returns the next state; when several rows name a state, the last one wins.
#include <mutex>

#include "Programmer.h"

namespace {

// The version text and the collecting flag live as long as the program: a reply
// split over several bursts (or queries) is assembled whole. Only the timer
// thread writes them; the guard is for readers on other threads.
std::mutex g_versionLock;
WString g_strVersionText;
bool g_bVersionCollecting = false;

// A board that opens "[" and never closes it must not grow the text for ever.
constexpr std::size_t VERSION_TEXT_LIMIT = 1024;

}  // namespace

WString CProgrammer::GetVersionText()
{
    std::lock_guard<std::mutex> guard(g_versionLock);
    return g_strVersionText;
}

int CProgrammer::ScanVersionReply(const WString& strText)
{
    int eVerdict = PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY;
    std::size_t i = 0;
    while (i < strText.size()) {
        const char16_t c = strText[i];
        switch (c) {
        case u'v':
            LogAppend(u"v");
            LogAppend(u"\r\nGet Version: ");
            i += 1;
            break;
        case u'[': {
            std::lock_guard<std::mutex> guard(g_versionLock);
            g_bVersionCollecting = true;
            g_strVersionText.clear();
            i += 1;
            break;
        }
        case u']': {
            m_nTimeoutTicks = 0;
            m_bVersionClosed = true;
            WString strVersion;
            {
                std::lock_guard<std::mutex> guard(g_versionLock);
                g_bVersionCollecting = false;
                strVersion = g_strVersionText;
            }
            LogAppend(strVersion);
            LogAppend(u"\r\n:>");
            m_bQuietRx = 0;
            i += 1;
            break;
        }
        case u'\r':
        case u'\n':
            i += 1;
            break;
        case u':':
            if (i + 1 < strText.size() && strText[i + 1] == u'>') {
                // Only the prompt after this reply's "]" ends the query; one
                // before it is the previous command's, arriving late, and
                // would end the query before its version text.
                if (m_bVersionClosed) {
                    eVerdict = PROG_STATE_READY;
                    m_nTimeoutTicks = 0;
                }
                i += 2;
                break;
            }
            [[fallthrough]];  // a ":" before anything but ">" is an ordinary character
        default: {
            std::lock_guard<std::mutex> guard(g_versionLock);
            if (g_bVersionCollecting && g_strVersionText.size() < VERSION_TEXT_LIMIT)
                g_strVersionText += c;
            i += 1;
            break;
        }
        }
    }
    return eVerdict;
}

int CProgrammer::ScanLoaderStart(bool bEeprom)
{
    const int eWaitState =
        bEeprom ? PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_START_FLASH_LOADER_WAIT4REPLY;
    const char16_t cAccept = bEeprom ? u'e' : u'f';
    int eVerdict = eWaitState;

    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bRxOverflow) {
        NoteFailure(PROG_CAUSE_RX_OVERFLOW, PROG_STATUS_ERROR,
                    "more text came from the board than the receive buffer holds; its answer was lost");
        eVerdict = PROG_STATE_ERROR;
    }
    // A refusal stands, whatever follows it in the same text.
    while (!m_strRxBuffer.empty()) {
        const char16_t c = m_strRxBuffer.front();
        m_strRxBuffer.erase(0, 1);
        if (eVerdict == PROG_STATE_ERROR)
            continue;
        if (c == cAccept) {
            m_nTimeoutTicks = 0;
            lock.unlock();
            LogAppend(bEeprom ? u"Download Eeprom... " : u"Download Flash... ");
            lock.lock();
            eVerdict = bEeprom ? PROG_STATE_EEPROM_LOADER_INIT : PROG_STATE_FLASH_LOADER_INIT;
        } else if (c == u'>') {
            m_nTimeoutTicks = 0;
            NoteFailure(PROG_CAUSE_REFUSED, PROG_STATUS_ERROR,
                        std::string("the bootloader refused the download: it answered \">\" to \"") +
                            (bEeprom ? "eE" : "fF") + "\"");
            eVerdict = PROG_STATE_ERROR;
        }
        // Any other character (CR, LF, the capital letter, ":"): no action.
    }
    // Still under the guard that saw the text run out: a burst that came during
    // the scan has been scanned, one that comes after sets the flag again.
    m_bDataReceived = 0;
    return eVerdict;
}

int CProgrammer::ScanLineReply(bool bEeprom)
{
    const int eWaitState = bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
    const int eLoaderState = bEeprom ? PROG_STATE_EEPROM_LOADER : PROG_STATE_FLASH_LOADER;
    int eVerdict = eWaitState;
    bool bTransferEnded = false;

    std::unique_lock<std::mutex> lock(m_lock);
    // The guard is let go for pauses and log lines; text that arrives meanwhile
    // is appended and scanned in this same pass.
    auto outside = [&lock](auto&& action) {
        lock.unlock();
        action();
        lock.lock();
    };
    const std::string strLines = std::to_string(m_nLinesSent) + " of " + std::to_string(m_nLinesTotal);

    // An error ends the scan: what the board says after it cannot undo it.
    while (!m_strRxBuffer.empty() && eVerdict != PROG_STATE_ERROR) {
        if (m_bRxOverflow) {
            NoteFailure(PROG_CAUSE_RX_OVERFLOW, PROG_STATUS_ERROR,
                        "more text came from the board than the receive buffer holds; replies were lost after "
                        "line " + strLines);
            eVerdict = PROG_STATE_ERROR;
            break;
        }
        const char16_t c = m_strRxBuffer.front();
        if (c == u'O') {
            if (m_strRxBuffer.size() == 1)
                break;  // the "K" may still be on its way: keep the "O" for the next burst
            if (m_strRxBuffer[1] == u'K') {
                m_strRxBuffer.erase(0, 2);
                eVerdict = EndOfTransfer(lock, bEeprom);
                bTransferEnded = true;
                continue;
            }
            m_strRxBuffer.erase(0, 1);  // an "O" before anything but "K" is an ordinary character
            continue;
        }
        m_strRxBuffer.erase(0, 1);
        switch (c) {
        case u'.':
        case u'*':
        case u'!':
            if (!bTransferEnded)
                eVerdict = eLoaderState;
            break;
        case u'w':
            outside([this] { Pause(50); });
            if (!bTransferEnded)
                eVerdict = eLoaderState;
            break;
        case u'0': case u'1': case u'2': case u'3': case u'4':
        case u'5': case u'6': case u'7': case u'8': case u'9':
            if (!bEeprom) {
                const int nDigit = c - u'0';
                outside([this, nDigit] { Pause(10 * nDigit); });
                if (!bTransferEnded)
                    eVerdict = eLoaderState;
            }
            break;
        case u'z':
            if (!bEeprom) {
                outside([this] { Pause(1300); });
                if (!bTransferEnded)
                    eVerdict = eLoaderState;
            }
            break;
        case u'B':
        case u'C':
        case u'P': {
            if (bEeprom) {
                const char16_t text[] = {u'\r', u'\n', u'E', u'r', u'r', u'o', u'r', u':', u' ', c, 0};
                outside([this, &text] { LogAppend(text); });
            }
            const int nStatus = c == u'B' ? PROG_STATUS_ERR_INV_RESPONSE
                                : c == u'C' ? PROG_STATUS_ERR_INV_CSUM
                                            : PROG_STATUS_ERR_RCVD_ERROR;
            NoteFailure(PROG_CAUSE_BOARD_ERROR, nStatus,
                        std::string("the bootloader answered \"") + static_cast<char>(c) + "\" to line " + strLines,
                        0, c);
            eVerdict = PROG_STATE_ERROR;
            break;
        }
        case u'>':
            // After "OK" this is the prompt. Before it, the board has left the
            // transfer without confirming the image: that is no success.
            if (!bTransferEnded) {
                NoteFailure(PROG_CAUSE_LEFT_TRANSFER, PROG_STATUS_ERROR,
                            "the bootloader left the transfer (\">\" instead of \"OK\") after line " + strLines);
                eVerdict = PROG_STATE_ERROR;
            }
            break;
        default:
            break;  // CR, LF, "?", ":", letters: no action
        }
    }
    // What the board said after an error is of no use to anyone.
    if (eVerdict == PROG_STATE_ERROR)
        m_strRxBuffer.clear();
    m_bDataReceived = 0;
    return eVerdict;
}

int CProgrammer::EndOfTransfer(std::unique_lock<std::mutex>& lock, bool bEeprom)
{
    // "OK" confirms the image only when the whole file has gone out: the
    // board may say it early (a short image of its own, a line it took for
    // the end), and a file written to while it was sent, or a line behind a
    // connect request or a reset frame, may have reached it wrongly.
    const bool bWhole = m_bFileExhausted || (m_hexFile.IsOpen() && m_hexFile.AtEnd());
    m_hexFile.Close();
    const bool bChanged = m_hexFile.WasChanged();
    const bool bDisturbed = m_bTransferDisturbed;
    const bool bConfirmed = bWhole && !bChanged && !bDisturbed;
    if (bConfirmed)
        m_eStatus = PROG_STATUS_READY;
    m_bQuietRx = 1;
    m_nTimeoutTicks = 0;
    const bool bFound = m_bBootloaderFound != 0;
    const bool bPromptBefore = m_bPrompt != 0;
    if (bPromptBefore)
        m_bPrompt = 0;
    const std::string strLines = std::to_string(m_nLinesSent) + " of " + std::to_string(m_nLinesTotal);
    lock.unlock();
    LogAppend(u"OK");
    if (bFound)
        LogAppend(u"[BTL-ZR]");
    if (bPromptBefore)
        LogAppend(u"\r\n:>");
    lock.lock();
    if (!bWhole) {
        NoteFailure(PROG_CAUSE_EARLY_OK, PROG_STATUS_ERROR,
                    "the bootloader said \"OK\" after line " + strLines + ", before the whole file was sent");
    } else if (bChanged) {
        NoteFailure(PROG_CAUSE_FILE_CHANGED, PROG_STATUS_ERROR, "the HEX file changed while it was sent");
    } else if (bDisturbed) {
        NoteFailure(PROG_CAUSE_DISTURBED, PROG_STATUS_ERROR,
                    "a connect request or reset went out during the transfer");
    }
    if (!bConfirmed)
        return PROG_STATE_ERROR;
    return (!bEeprom || bPromptBefore) ? PROG_STATE_READY : PROG_STATE_WAIT_FOR_PROMPT;
}

bool CProgrammer::CheckApplAcceptance()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bBootloaderFound || m_bPrompt || m_strRxBuffer.empty() || m_strRxBuffer.front() != u'g')
        return false;
    // Logged once per start: the check runs in every step until the application answers.
    if (m_bApplAcceptLogged)
        return true;
    m_bApplAcceptLogged = true;
    lock.unlock();
    LogAppend(u"Start Application...\r\n");
    return true;
}

bool CProgrammer::CheckApplStarted()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_strRxBuffer.find(u"[SA]") == WString::npos && m_strRxBuffer.find(u"[SB]") == WString::npos)
        return false;
    m_bBootloaderFound = 0;
    m_eState = PROG_STATE_CHECK_BOOTLOADER_FOUND;
    m_strRxBuffer.clear();
    StopCountdown();
    // The start has ended well; waiting for a banner from here on is mere
    // listening for a board that restarts, and takes any command.
    m_eStatus = PROG_STATUS_READY;
    return true;
}

void CProgrammer::NoteWriteBesideTransfer()
{
    // From the download start to its end the board reads HEX lines; any other
    // bytes it gets then belong to the line that follows them.
    const int eState = m_eState;
    if (eState >= PROG_STATE_START_EEPROM_LOADER && eState <= PROG_STATE_FLASH_LOADER_READY)
        m_bTransferDisturbed = true;
}
