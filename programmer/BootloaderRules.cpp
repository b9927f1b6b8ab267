// The reply rules of the bootloader dialogue, carried out: each scan (a pure
// function of ReplyScan.h) runs under the guard over the pending text and
// yields the next state and its actions; the actions (log lines, pauses,
// closing the file) are then done with the guard let go. Text that arrives
// meanwhile is scanned in the same pass, until the text is used up.
#include <mutex>

#include "Programmer.h"
#include "ReplyScan.h"

WString CProgrammer::GetVersionText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_versionScan.strText;
}

void CProgrammer::PerformActions(const std::vector<SRuleAction>& actions)
{
    for (const SRuleAction& action : actions) {
        switch (action.eKind) {
        case SRuleAction::LOG: LogAppend(action.strText); break;
        case SRuleAction::PAUSE: Pause(action.nMs); break;
        case SRuleAction::CLOSE_FILE: m_hexFile.Close(); break;
        }
    }
}

int CProgrammer::ScanVersionReply(const WString& strText)
{
    SVersionResult result;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        result = ScanVersionText(strText, PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY, m_versionScan);
    }
    if (result.bStopCountdown)
        m_nTimeoutTicks = 0;
    PerformActions(result.actions);
    // The "]" ends the quiet time; the echo goes on with what follows it.
    if (result.bQuietOff)
        m_bQuietRx = 0;
    return result.eVerdict;
}

int CProgrammer::ScanLoaderStart(bool bEeprom)
{
    int eVerdict = bEeprom ? PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_START_FLASH_LOADER_WAIT4REPLY;
    for (;;) {
        SLoaderStartResult result;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bRxOverflow) {
                NoteFailure(PROG_CAUSE_RX_OVERFLOW, PROG_STATUS_ERROR,
                            "more text came from the board than the receive buffer holds; its answer was lost");
                m_strRxBuffer.clear();
                m_bDataReceived = 0;
                return PROG_STATE_ERROR;
            }
            if (m_strRxBuffer.empty() || eVerdict == PROG_STATE_ERROR) {
                // Still under the guard that saw the text run out: a burst that came
                // during the scan has been scanned, one that comes after sets the flag again.
                m_bDataReceived = 0;
                return eVerdict;
            }
            result = ScanLoaderStartText(m_strRxBuffer, bEeprom, eVerdict);
            m_strRxBuffer.clear();
        }
        eVerdict = result.eVerdict;
        if (result.bStopCountdown)
            m_nTimeoutTicks = 0;
        PerformActions(result.actions);
        NoteRuleFailure(result.failure);
    }
}

int CProgrammer::ScanLineReply(bool bEeprom)
{
    int eVerdict = bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
    SLineReplyContext context;
    context.bEeprom = bEeprom;
    // The file belongs to this thread alone: looked at before the guard is
    // taken. Its reader knows without asking the file system.
    context.bWhole = m_bFileExhausted || (m_hexFile.IsOpen() && m_hexFile.AtEnd());
    context.bChanged = m_hexFile.WasChanged();
    context.nLinesSent = m_nLinesSent;
    context.nLinesTotal = m_nLinesTotal;

    for (;;) {
        SLineReplyResult result;
        bool bLast = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bRxOverflow) {
                NoteFailure(PROG_CAUSE_RX_OVERFLOW, PROG_STATUS_ERROR,
                            "more text came from the board than the receive buffer holds; replies were lost after "
                            "line " + std::to_string(context.nLinesSent));
                m_strRxBuffer.clear();
                m_bDataReceived = 0;
                return PROG_STATE_ERROR;
            }
            context.bPrompt = m_bPrompt != 0;
            context.bFound = m_bBootloaderFound != 0;
            const bool bWasEnded = context.bEnded;
            result = ScanLineReplyText(m_strRxBuffer, eVerdict, context);
            m_strRxBuffer.erase(0, result.nConsumed);
            eVerdict = result.eVerdict;
            context.bEnded = result.bEnded;
            if (result.bEnded && !bWasEnded) {
                // The end of the transfer, in the order the rules give.
                if (result.bConfirmed)
                    m_eStatus = PROG_STATUS_READY;
                m_bQuietRx = 1;
                m_nTimeoutTicks = 0;
                if (result.bTakePrompt)
                    m_bPrompt = 0;
            }
            // What the board said after an error is of no use to anyone.
            if (eVerdict == PROG_STATE_ERROR)
                m_strRxBuffer.clear();
            bLast = result.nConsumed == 0 || m_strRxBuffer.empty() || eVerdict == PROG_STATE_ERROR;
            if (bLast && result.actions.empty())
                m_bDataReceived = 0;
        }
        PerformActions(result.actions);
        NoteRuleFailure(result.failure);
        if (bLast && result.actions.empty())
            return eVerdict;
        if (eVerdict == PROG_STATE_ERROR) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDataReceived = 0;
            return eVerdict;
        }
    }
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
    // listening for a board that restarts, and takes any command. The status
    // stays busy: the application, not the bootloader, has the line.
    m_eStatus = PROG_STATUS_BUSY;
    m_bListening = 1;
    return true;
}

bool CProgrammer::IsTransferRunning() const
{
    return ProgInDownload(m_eState);
}

bool CProgrammer::RefuseWriteBesideTransfer(const char16_t* pszWhat)
{
    // From the download start to its end the board reads HEX lines; any other
    // bytes it got then would become part of the line that follows them. A
    // transfer begins only through Command, on this same thread, so none can
    // begin between this test and the write.
    if (!IsTransferRunning())
        return false;
    LogAppendLine(WString(pszWhat) + u" not sent: a download is running.\r\n");
    return true;
}
