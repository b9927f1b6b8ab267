// CProgrammer: construction, destruction, the command entry and the status
// accessors.
#include "Programmer.h"

#include <cerrno>

CProgrammer::CProgrammer()
    : m_pLogWnd(nullptr),
      m_bBootloaderFound(0),
      m_bPortOpen(0),
      m_eState(PROG_STATE_WAIT_FOR_START),
      m_bTimeout(0),
      m_nTimeoutTicks(0),
      m_eStatus(PROG_STATUS_IDLE),
      m_bDataReceived(0),
      m_bPrompt(0),
      m_nLinesSent(0),
      m_nLinesTotal(0),
      m_bQuietRx(0),
      m_pfnNotify(nullptr),
      m_bShuttingDown(false),
      m_eLastStepState(-1),
      m_bApplAcceptLogged(false),
      m_pGui(nullptr),
      m_nSilenceLimit(SILENCE_LIMIT_STEPS),
      m_nProgressLimit(PROGRESS_LIMIT_STEPS),
      m_nSilenceTicks(SILENCE_LIMIT_STEPS),
      m_nProgressTicks(PROGRESS_LIMIT_STEPS),
      m_nRxBurstsSeen(0),
      m_nRxBursts(0),
      m_nCommandsTaken(0),
      m_nCommandGiven(0),
      m_nCommandsSeen(0),
      m_nCommand(0),
      m_bRxOverflow(0),
      m_bFileExhausted(false),
      m_bPendingFailure(false),
      m_nCountdownSteps(REPLY_COUNTDOWN_STEPS),
      m_bReplyDriven(false),
      m_bDeadlinePace(false),
      m_ticks(std::chrono::milliseconds(1)),
      m_bDirectRead(false),
      m_nWrites(0),
      m_bClockFrozen(false),
      m_bInputArrived(false),
      m_nWakeRequests(0),
      m_nDriverCalls(0),
      m_nStepsRun(0),
      m_nLastRxNs(0),
      m_bListening(0)
{
    // A huge HEX file being counted does not hold up the end.
    m_hexFile.SetCancel(&m_bShuttingDown);
    m_serial.SetWakeHook([this](bool bInput) { OnSerialWake(bInput); });
    // The timer starts only once every member holds its initial value: its
    // first tick may come before this constructor has returned.
    const TimePoint now = CDeadlineTimer::Clock::now();
    m_ticks.Restart(now);
    m_tCounted = now;
    m_timer.Start([this](TimePoint tNow, bool bWoken) { return OnTimerCall(tNow, bWoken); }, m_ticks.Due());
}

CProgrammer::~CProgrammer()
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::~CProgrammer");
    // A step may be waiting for the GUI thread (a log append, a notification)
    // while this thread, the GUI thread, waits for the step: release it first,
    // and cut a pause short, so that stopping the timer cannot deadlock.
    m_bShuttingDown = true;
    if (m_pGui)
        m_pGui->Shutdown();
    if (m_pLogWnd)
        m_pLogWnd->Gui().Shutdown();
    {
        std::lock_guard<std::mutex> guard(m_pauseLock);
        m_pauseWake.notify_all();
    }
    StopTimer();
    if (m_bPortOpen)
        ClosePort();
}

void CProgrammer::StopTimer()
{
    m_timer.Stop();
}

bool CProgrammer::Command(int nCommand, WString strFileName)
{
    return TakeCommand(nCommand, std::move(strFileName), false);
}

bool CProgrammer::Listen()
{
    return TakeCommand(PROG_CMD_CONNECT, WString(), true);
}

bool CProgrammer::TakeCommand(int nCommand, WString strFileName, bool bListen)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::Command");
    // The name is stored before any test, so it is kept even when the command is refused.
    if (!strFileName.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (nCommand == PROG_CMD_DOWNLOAD_FLASH)
            m_strFlashFile = strFileName;
        else if (nCommand == PROG_CMD_DOWNLOAD_EEPROM)
            m_strEepromFile = strFileName;
    }

    const bool bGone = m_bPortOpen && m_serial.IsDeviceGone();
    if (!m_bPortOpen || bGone) {
        m_eStatus = PROG_STATUS_ERR_COMPORT;
        std::lock_guard<std::mutex> guard(m_lock);
        SProgFailure failure;
        failure.nSerial = m_failure.nSerial + 1;
        failure.eCause = bGone ? PROG_CAUSE_DEVICE_GONE : PROG_CAUSE_PORT_CLOSED;
        failure.nStatus = PROG_STATUS_ERR_COMPORT;
        failure.nCommand = nCommand;
        failure.eState = m_eState;
        failure.nErrno = bGone ? EIO : m_openFailure.nErrno;
        failure.strDetail = bGone ? std::string() : m_openFailure.strDetail;
        failure.strMessage = bGone                           ? "the serial device has gone away"
                             : m_openFailure.nSerial != 0 ? m_openFailure.strMessage
                                                           : "the serial port is not open";
        m_failure = failure;
        return false;
    }

    // The test and the change are made under the guard: the steps of the
    // accepting states re-check the state under it before they write their
    // own, so an accepted command is never overwritten by a step in flight.
    std::lock_guard<std::mutex> guard(m_lock);
    // Besides the start and the waiting state, an error accepts a new command,
    // so that the operator can retry after a failed download, and so does the
    // wait for the banner, which holds no dialogue with the board that a
    // command could break into (after an application start it lasts for ever).
    if (!ProgTakesCommand(m_eState))
        return false;

    int eStart;
    switch (nCommand) {
    case PROG_CMD_CONNECT: eStart = PROG_STATE_CHECK_BOOTLOADER_FOUND; break;
    case PROG_CMD_GET_VERSION: eStart = PROG_STATE_CHECK_BOOTLOADER_VERSION; break;
    case PROG_CMD_DOWNLOAD_FLASH: eStart = PROG_STATE_START_FLASH_LOADER; break;
    case PROG_CMD_DOWNLOAD_EEPROM: eStart = PROG_STATE_START_EEPROM_LOADER; break;
    case PROG_CMD_START_APPL: eStart = PROG_STATE_START_APPL; break;
    default: return false;
    }
    m_eStatus = PROG_STATUS_BUSY;
    m_eState = eStart;
    m_bListening = bListen ? 1 : 0;
    // The next step begins the operation afresh (BeginOperation).
    const unsigned nSerial = m_failure.nSerial;
    m_failure = SProgFailure();
    m_failure.nSerial = nSerial;
    m_nCommandGiven = nCommand;
    ++m_nCommandsTaken;
    WakeEngine();
    return true;
}

void CProgrammer::SetNotifyHandler(std::function<void(int)> handler)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::SetNotifyHandler");
    std::lock_guard<std::mutex> guard(m_lock);
    m_notifyHandler = std::move(handler);
}

SProgFailure CProgrammer::GetLastFailure() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failure;
}

int CProgrammer::GetStatus() const { return m_eStatus; }

int CProgrammer::GetProgressPercent() const
{
    const std::int32_t nTotal = m_nLinesTotal;
    if (nTotal == 0)
        return 0;
    // A file that grew after it was counted sends more lines than the total:
    // the bar stays at its end. 64 bits: a long file must not overflow.
    const std::int64_t nPercent = static_cast<std::int64_t>(m_nLinesSent) * 100 / nTotal;
    return static_cast<int>(nPercent > 100 ? 100 : nPercent);
}

WString CProgrammer::GetActionText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strAction;
}

void CProgrammer::SetFlashFile(WString strPath)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::SetFlashFile");
    std::lock_guard<std::mutex> guard(m_lock);
    m_strFlashFile = std::move(strPath);
}

void CProgrammer::SetEepromFile(WString strPath)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::SetEepromFile");
    std::lock_guard<std::mutex> guard(m_lock);
    m_strEepromFile = std::move(strPath);
}

void CProgrammer::ExpectFileDigest(std::string strSha256)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::ExpectFileDigest");
    std::lock_guard<std::mutex> guard(m_lock);
    m_strExpectedDigest = std::move(strSha256);
}
