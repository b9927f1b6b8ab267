// The bounds on every wait for the board.
//
// A wait ends in Error (ProgrammerFailure.cpp) when no byte has come for the
// silence limit, or when bytes keep coming but nothing the wait is for (a
// state reached, a line sent) happens within the progress limit. Both count
// steps of the 1 ms tick, so a pause the board asked for does not count
// against them. A wait without a time limit still ends when the device
// vanishes.
#include "Programmer.h"

namespace {

// The first characters of what a talking board sent, for its message.
constexpr std::size_t SINCE_PROGRESS_KEPT = 32;

std::string Seconds(int nSteps)
{
    const int nTenths = (nSteps + 50) / 100;
    return nTenths % 10 == 0 ? std::to_string(nTenths / 10) + " s"
                             : std::to_string(nTenths / 10) + "." + std::to_string(nTenths % 10) + " s";
}

std::string Lines(int nLine, int nTotal)
{
    return "line " + std::to_string(nLine) + " of " + std::to_string(nTotal);
}

}  // namespace

void CProgrammer::SetWaitLimits(int nSilenceSteps, int nProgressSteps)
{
    m_nSilenceLimit = nSilenceSteps > 0 ? nSilenceSteps : 1;
    m_nProgressLimit = nProgressSteps > 0 ? nProgressSteps : 1;
}

void CProgrammer::BeginOperation()
{
    // Nothing of the operation before may reach into this one.
    StopCountdown();
    m_bTimeout = 0;
    m_nSilenceTicks = m_nSilenceLimit;
    m_nProgressTicks = m_nProgressLimit;
    m_nRxBurstsSeen = m_nRxBursts.load();
    m_nCommand = m_nCommandGiven.load();
    m_bFileExhausted = false;
    m_bPendingFailure = false;
    m_bApplAcceptLogged = false;
}

bool CProgrammer::IsBoundedWait(int eState) const
{
    // Waiting for the banner is a wait only while the connect command runs;
    // after the port has opened or the application has started it is mere
    // listening.
    if (eState == PROG_STATE_CHECK_BOOTLOADER_FOUND)
        return m_eStatus == PROG_STATUS_BUSY && !m_bListening;
    return ProgIsReplyWait(eState);
}

std::string CProgrammer::Awaited(int eState) const
{
    switch (eState) {
    case PROG_STATE_CHECK_BOOTLOADER_FOUND: return "the bootloader's banner";
    case PROG_STATE_WAIT_FOR_COMMAND: return "a command";
    case PROG_STATE_WAIT_FOR_PROMPT: return "the bootloader's prompt";
    case PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY:
        return m_versionScan.bClosed ? "the prompt after the version text" : "the version reply to \"vV\"";
    case PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY: return "the answer to \"eE\"";
    case PROG_STATE_START_FLASH_LOADER_WAIT4REPLY: return "the answer to \"fF\"";
    case PROG_STATE_EEPROM_LOADER_WAIT4REPLY:
    case PROG_STATE_FLASH_LOADER_WAIT4REPLY:
        if (m_bFileExhausted)
            return "\"OK\" after the last line (" + Lines(m_nLinesSent, m_nLinesTotal) + ")";
        return "the answer to " + Lines(m_nLinesSent, m_nLinesTotal);
    case PROG_STATE_START_APPL_WAIT4REPLY: return "the application to announce itself after \"gG\"";
    default: return "the board";
    }
}

void CProgrammer::RestartWaitLimits()
{
    m_nSilenceTicks = m_nSilenceLimit;
    m_nProgressTicks = m_nProgressLimit;
    std::lock_guard<std::mutex> guard(m_lock);
    m_strSinceProgress.clear();
}

bool CProgrammer::CheckWaitLimits(int eState, bool bEntered, bool bExtra)
{
    // A wait without a time limit (listening for a banner, waiting for the
    // operator's command) still ends when the device vanishes: the operator
    // is told now, not at the next command.
    const bool bBounded = IsBoundedWait(eState);
    if (!bBounded && !ProgIsOpenWait(eState))
        return false;
    if (bBounded) {
        const unsigned nBursts = m_nRxBursts.load();
        if (bEntered)
            RestartWaitLimits();
        else if (nBursts != m_nRxBurstsSeen)
            m_nSilenceTicks = m_nSilenceLimit;
        m_nRxBurstsSeen = nBursts;
    }

    if (m_serial.IsDeviceGone()) {
        NoteFailure(PROG_CAUSE_DEVICE_GONE, PROG_STATUS_ERR_COMPORT,
                    "the serial device has gone away while waiting for " + Awaited(eState), EIO);
        return Fail(eState);
    }
    // Only the ticks count time; an extra step in between does not.
    if (!bBounded || bExtra)
        return false;
    if (--m_nSilenceTicks <= 0) {
        NoteFailure(PROG_CAUSE_NO_RESPONSE, PROG_STATUS_ERR_NO_RESPONSE,
                    "no answer from the board for " + Seconds(m_nSilenceLimit) + " while waiting for " +
                        Awaited(eState));
        return Fail(eState);
    }
    if (--m_nProgressTicks <= 0) {
        WString strSent;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            strSent = m_strSinceProgress;
        }
        const std::string strEscaped = EscapeWireText(strSent);
        NoteFailure(PROG_CAUSE_NO_PROGRESS, PROG_STATUS_ERR_RCVD_UNKNOWN,
                    "no progress for " + Seconds(m_nProgressLimit) + " while waiting for " + Awaited(eState) +
                        "; the board kept sending \"" + strEscaped + "\"");
        m_pending.strDetail = strEscaped;
        return Fail(eState);
    }
    return false;
}

void CProgrammer::NoteRxSinceProgress(const WString& strBurst)
{
    // Under m_lock, from the receive path.
    if (m_strSinceProgress.size() < SINCE_PROGRESS_KEPT)
        m_strSinceProgress += strBurst.substr(0, SINCE_PROGRESS_KEPT - m_strSinceProgress.size());
}
