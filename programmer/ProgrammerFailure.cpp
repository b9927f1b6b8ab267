// The one way into Error.
//
// A step or a scan notes the cause where it finds it (NoteFailure, the first
// of a step counts); Fail then records it with the state it failed from, sets
// its status, closes the HEX file, logs one sentence that says what failed and
// notifies at once, so no error can go unreported even when a command follows
// in the very next tick. Timer thread; the record is written under the guard.
#include <cstring>

#include "Programmer.h"

void CProgrammer::NoteFailure(int eCause, int nStatus, std::string strMessage, int nErrno, char16_t cReply)
{
    // The first failure found in a step is the one that counts.
    if (m_bPendingFailure)
        return;
    m_bPendingFailure = true;
    m_pending = SProgFailure();
    m_pending.eCause = eCause;
    m_pending.nStatus = nStatus;
    m_pending.nErrno = nErrno;
    m_pending.cReply = cReply;
    m_pending.strMessage = std::move(strMessage);
}

void CProgrammer::NoteRuleFailure(const SRuleFailure& failure)
{
    if (failure.eCause != PROG_CAUSE_NONE)
        NoteFailure(failure.eCause, failure.nStatus, failure.strMessage, 0, failure.cReply);
}

void CProgrammer::NoteFileFailure(const char* pszWhat, const std::string& strPath, int nErrno)
{
    const std::string strWhy = nErrno == HEX_ERR_NOT_REGULAR ? "it is not a regular file" : std::strerror(nErrno);
    NoteFailure(PROG_CAUSE_FILE, PROG_STATUS_ERROR,
                "the HEX file " + strPath + " " + pszWhat + ": " + strWhy, nErrno > 0 ? nErrno : 0);
    m_pending.strDetail = strPath;
}

void CProgrammer::SetVerdict(int eFrom, int eVerdict)
{
    if (eVerdict == PROG_STATE_ERROR) {
        Fail(eFrom);
        return;
    }
    m_eState = eVerdict;
}

bool CProgrammer::Fail(int eFrom)
{
    if (!m_bPendingFailure)
        NoteFailure(PROG_CAUSE_NONE, PROG_STATUS_ERROR, "the operation failed");
    m_bPendingFailure = false;
    SProgFailure failure = m_pending;
    failure.nCommand = m_nCommand;
    failure.eState = eFrom;
    // Lines belong to a download; another command keeps no count of its own.
    const bool bDownload = m_nCommand == PROG_CMD_DOWNLOAD_FLASH || m_nCommand == PROG_CMD_DOWNLOAD_EEPROM;
    // A failure found before the line went out (a record out of place) names its own.
    failure.nLine = bDownload ? (m_pending.nLine > 0 ? m_pending.nLine : m_nLinesSent.load()) : 0;
    failure.nLinesTotal = bDownload ? m_nLinesTotal.load() : 0;
    if (failure.strAwaited.empty())
        failure.strAwaited = Awaited(eFrom);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A command taken since the failure was found owns the machine now.
        if (m_eState != eFrom)
            return false;
        m_eState = PROG_STATE_ERROR;
        // A status of 104 or more that is already there stays (a closed port).
        if (m_eStatus < PROG_STATUS_ERROR)
            m_eStatus = failure.nStatus;
        else
            failure.nStatus = m_eStatus;
        failure.nSerial = m_failure.nSerial + 1;
        m_failure = failure;
        m_bQuietRx = 0;
    }
    StopCountdown();
    m_hexFile.Close();
    if (m_trace.IsOn())
        m_trace.Line("error", std::string(ProgCauseName(failure.eCause)) + ": " + failure.strMessage);
    // The entry is made here, so the error state's own step does not repeat it.
    m_eLastStepState = PROG_STATE_ERROR;
    LogAppend(u"\r\nError: " + FromUtf8(failure.strMessage) + u".\r\n");
    Notify(PROG_NOTIFY_ERROR);
    return true;
}
