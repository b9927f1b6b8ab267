// The programming state machine: one Step per 1 ms tick, on the timer thread.
//
// A waiting state tests its flags and returns at once. The receive-side group
// is examined under m_lock, and the clearing of m_bDataReceived that ends an
// examination happens under the same hold, so a burst that arrives during a
// step is either handled in it or leaves the flag set for the next one. The
// guard is let go for every log append, notification, pause and write.
#include <chrono>

#include "Programmer.h"

namespace {
constexpr int REPLY_COUNTDOWN_STEPS = 2000;
constexpr int PROMPT_REQUEST_PAUSE_MS = 100;
}  // namespace

void CProgrammer::Step()
{
    const int eState = m_eState;
    const bool bEntered = eState != m_eLastStepState;
    m_eLastStepState = eState;

    // Prologue: the reply countdown.
    if (eState != PROG_STATE_READY && eState != PROG_STATE_ERROR && m_nTimeoutTicks > 0) {
        if (--m_nTimeoutTicks == 0)
            m_bTimeout = 1;
    }
    if (eState < PROG_STATE_WAIT_FOR_START || eState > PROG_STATE_ERROR) {
        m_eStatus = PROG_STATUS_ERR_INV_STATE;
        return;
    }

    switch (eState) {
    case PROG_STATE_WAIT_FOR_START: break;
    case PROG_STATE_CHECK_BOOTLOADER_FOUND: StepCheckBootloaderFound(); break;
    case PROG_STATE_WAIT_FOR_PROMPT: StepWaitForPrompt(); break;
    case PROG_STATE_WAIT_FOR_COMMAND: StepWaitForCommand(); break;
    case PROG_STATE_CHECK_BOOTLOADER_VERSION: StepCheckVersion(); break;
    case PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY: StepCheckVersionWait4Reply(); break;
    case PROG_STATE_START_EEPROM_LOADER:
        StepStartLoader("eE", "- Start Eeprom Loader", PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY);
        break;
    case PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY: StepStartLoaderWait4Reply(true); break;
    case PROG_STATE_EEPROM_LOADER_INIT: StepLoaderInit(true); break;
    case PROG_STATE_EEPROM_LOADER: StepLoader(true); break;
    case PROG_STATE_EEPROM_LOADER_WAIT4REPLY: StepLoaderWait4Reply(true); break;
    case PROG_STATE_EEPROM_LOADER_READY: StepLoaderReady(); break;
    case PROG_STATE_START_FLASH_LOADER:
        StepStartLoader("fF", "- Start Bootloader", PROG_STATE_START_FLASH_LOADER_WAIT4REPLY);
        break;
    case PROG_STATE_START_FLASH_LOADER_WAIT4REPLY: StepStartLoaderWait4Reply(false); break;
    case PROG_STATE_FLASH_LOADER_INIT: StepLoaderInit(false); break;
    case PROG_STATE_FLASH_LOADER: StepLoader(false); break;
    case PROG_STATE_FLASH_LOADER_WAIT4REPLY: StepLoaderWait4Reply(false); break;
    case PROG_STATE_FLASH_LOADER_READY: StepLoaderReady(); break;
    case PROG_STATE_START_APPL: StepStartAppl(); break;
    case PROG_STATE_START_APPL_WAIT4REPLY: StepStartApplWait4Reply(); break;
    case PROG_STATE_READY: StepReady(); break;
    case PROG_STATE_ERROR:
        StepError(bEntered);
        break;
    }
}

// ---- helpers ---------------------------------------------------------------

void CProgrammer::ArmCountdown()
{
    m_nTimeoutTicks = REPLY_COUNTDOWN_STEPS;
    m_bTimeout = 0;
}

void CProgrammer::StopCountdown() { m_nTimeoutTicks = 0; }

void CProgrammer::SendText(const char* text) { m_serial.WriteText(text); }

bool CProgrammer::SendLine(const WString& line)
{
    char buffer[NARROW_BUFFER_SIZE];
    ToNarrow(line, buffer);
    if (buffer[0] == 0)
        return false;
    m_serial.WriteText(buffer);
    return true;
}

void CProgrammer::Notify(int type)
{
    ProgNotifyFn pfnNotify = m_pfnNotify;
    if (pfnNotify)
        pfnNotify(type);
}

void CProgrammer::Pause(int ms)
{
    // A pause holds the state machine, not the programmer: the destructor cuts it short.
    std::unique_lock<std::mutex> lock(m_pauseLock);
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bShuttingDown.load(); });
}

void CProgrammer::SetAction(const char* text)
{
    // A waiting state sets its text every millisecond: only a change costs anything.
    if (text == m_pLastAction)
        return;
    m_pLastAction = text;
    WString strText = Widen(text);
    std::lock_guard<std::mutex> guard(m_lock);
    m_strAction = std::move(strText);
}

void CProgrammer::SetActionLines(const char* format)
{
    m_pLastAction = nullptr;
    WString strText = FormatInt(format, m_nLinesSent);
    std::lock_guard<std::mutex> guard(m_lock);
    m_strAction = std::move(strText);
}

void CProgrammer::DiscardReceived(bool bClearPrompt)
{
    // Before a command goes out, what came earlier is no answer to it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_bDataReceived = 0;
    if (bClearPrompt)
        m_bPrompt = 0;
    m_strRxBuffer.clear();
}

bool CProgrammer::RepeatOnTimeout(const char* command, bool bClearPrompt)
{
    if (!m_bTimeout)
        return false;
    DiscardReceived(bClearPrompt);
    ArmCountdown();
    m_bApplAcceptLogged = false;
    SendText(command);
    return true;
}

WString CProgrammer::TakeFlashOrEepromPath(bool bEeprom) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return bEeprom ? m_strEepromFile : m_strFlashFile;
}

// ---- the states, in the order of the state list ------------------------------

void CProgrammer::StepCheckBootloaderFound()
{
    SetAction("- Wait for bootloader");
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bDataReceived)
        return;
    if (m_bBootloaderFound) {
        if (m_bPrompt) {
            m_bBootloaderFound = 0;
            m_eState = PROG_STATE_WAIT_FOR_COMMAND;
            lock.unlock();
            Notify(PROG_NOTIFY_BOOTLOADER);
            Notify(PROG_NOTIFY_PROMPT);
            return;
        }
        m_bDataReceived = 0;
        m_bPrompt = 0;
        m_eState = PROG_STATE_WAIT_FOR_PROMPT;
        lock.unlock();
        Notify(PROG_NOTIFY_BOOTLOADER);
        SendText("iI");
        Pause(PROMPT_REQUEST_PAUSE_MS);
        // Whatever came during the pause is the prompt state's to look at: clearing
        // the flag here would lose a second banner and leave that state waiting for ever.
        return;
    }
    // Text without the banner has been looked at; it stays in the accumulator.
    if (!m_bPrompt)
        m_bDataReceived = 0;
}

void CProgrammer::StepWaitForPrompt()
{
    SetAction("- Wait for prompt");
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bTimeout || !m_bDataReceived)
        return;
    if (m_bPrompt) {
        m_bBootloaderFound = 0;
        m_eState = PROG_STATE_WAIT_FOR_COMMAND;
        lock.unlock();
        Notify(PROG_NOTIFY_PROMPT);
        return;
    }
    lock.unlock();
    SendText("iI");
    Pause(PROMPT_REQUEST_PAUSE_MS);
}

void CProgrammer::StepWaitForCommand()
{
    SetAction("- Wait for command");
    std::unique_lock<std::mutex> lock(m_lock);
    // A command may have replaced the state since this step began.
    if (m_eState != PROG_STATE_WAIT_FOR_COMMAND || !m_bBootloaderFound)
        return;
    // The bootloader has announced itself again.
    m_bDataReceived = 0;
    m_bPrompt = 0;
    m_eState = PROG_STATE_WAIT_FOR_PROMPT;
    lock.unlock();
    SendText("iI");
    Notify(PROG_NOTIFY_BOOTLOADER);
    Pause(PROMPT_REQUEST_PAUSE_MS);
}

void CProgrammer::StepCheckVersion()
{
    SetAction("- Check bootloader version");
    DiscardReceived(true);
    ArmCountdown();
    m_nLinesSent = 0;
    SendText("vV");
    m_eState = PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY;
    m_bQuietRx = 1;
}

void CProgrammer::StepCheckVersionWait4Reply()
{
    SetAction("- Check bootloader version");
    if (RepeatOnTimeout("vV", true))
        return;
    WString strReply;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bDataReceived)
            return;
        strReply.swap(m_strRxBuffer);
        m_bDataReceived = 0;
        // A ":" that ends the text may be the first half of the prompt: it waits
        // for the next burst instead of being taken as an ordinary character.
        if (!strReply.empty() && strReply.back() == u':') {
            strReply.pop_back();
            m_strRxBuffer.push_back(u':');  // the accumulator is empty after the swap
        }
    }
    m_eState = ScanVersionReply(strReply);
}

void CProgrammer::StepStartLoader(const char* command, const char* action, int nWaitState)
{
    SetAction(action);
    m_bTransferDisturbed = false;
    DiscardReceived(false);
    ArmCountdown();
    SendText(command);
    m_eState = nWaitState;
}

void CProgrammer::StepStartLoaderWait4Reply(bool bEeprom)
{
    if (RepeatOnTimeout(bEeprom ? "eE" : "fF", false))
        return;
    if (!m_bDataReceived)
        return;
    m_eState = ScanLoaderStart(bEeprom);
}

void CProgrammer::StepLoaderInit(bool bEeprom)
{
    char path[NARROW_BUFFER_SIZE];
    // A path too long for the buffer is refused (left empty), never cut to another name.
    ToNarrowPath(TakeFlashOrEepromPath(bEeprom), path);
    m_nLinesSent = 0;
    m_nLinesTotal = m_hexFile.CountLines(path);
    m_bQuietRx = 1;
    SetActionLines(bEeprom ? "- Programming eeprom %d" : "- Programming flash %d");
    if (!m_hexFile.Open(path)) {
        StopCountdown();
        m_eState = PROG_STATE_ERROR;
        return;
    }
    // The first line goes out in this same step.
    StepLoader(bEeprom);
}

void CProgrammer::StepLoader(bool bEeprom)
{
    m_eState = bEeprom ? PROG_STATE_EEPROM_LOADER : PROG_STATE_FLASH_LOADER;
    SetActionLines(bEeprom ? "- Programming eeprom %d" : "- Programming flash %d");
    {
        // Text that came after the last reply was scanned (a restarted board's
        // banner) keeps the flag up, so the reply state looks at it at once
        // instead of waiting for ever for a reply that will not come.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_strRxBuffer.empty())
            m_bDataReceived = 0;
    }
    WString strLine;
    if (m_hexFile.ReadLine(strLine)) {
        ++m_nLinesSent;
        if (!SendLine(strLine)) {
            // A piece that begins with a NUL byte leaves nothing to send, and
            // the board would never answer it: this is no HEX image.
            m_hexFile.Close();
            m_eState = PROG_STATE_ERROR;
            return;
        }
    } else {
        // The file has run out before the board said "OK": wait for its answer.
        m_hexFile.Close();
    }
    m_eState = bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
}

void CProgrammer::StepLoaderWait4Reply(bool bEeprom)
{
    if (m_bTimeout || !m_bDataReceived)
        return;
    m_eState = ScanLineReply(bEeprom);
}

void CProgrammer::StepLoaderReady()
{
    m_eState = PROG_STATE_READY;
    StopCountdown();
    m_bQuietRx = 0;
    m_eStatus = PROG_STATUS_READY;
}

void CProgrammer::StepStartAppl()
{
    SetAction("- Start application");
    DiscardReceived(true);
    ArmCountdown();
    m_nLinesSent = 0;
    m_bApplAcceptLogged = false;
    SendText("gG");
    m_eState = PROG_STATE_START_APPL_WAIT4REPLY;
    StepStartApplWait4Reply();
}

void CProgrammer::StepStartApplWait4Reply()
{
    if (RepeatOnTimeout("gG", true))
        return;
    if (!m_bDataReceived)
        return;
    if (m_bBootloaderFound) {
        // The bootloader came back instead of the application.
        Notify(PROG_NOTIFY_BOOTLOADER);
        SendText("iI");
        m_eState = PROG_STATE_WAIT_FOR_PROMPT;
        Pause(PROMPT_REQUEST_PAUSE_MS);
    } else if (!m_bPrompt) {
        CheckApplAcceptance();
    }
    if (CheckApplStarted())
        Notify(PROG_NOTIFY_APPLICATION);
}

void CProgrammer::StepReady()
{
    SetAction("- Ready");
    m_eStatus = PROG_STATUS_READY;
    StopCountdown();
    m_bQuietRx = 0;
    m_eState = PROG_STATE_WAIT_FOR_COMMAND;
    Notify(PROG_NOTIFY_READY);
}

void CProgrammer::StepError(bool bEntered)
{
    if (bEntered) {
        // A transfer that ends in an error must not leave its file open.
        m_hexFile.Close();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A command accepted since this step began owns the status now.
        if (m_eState != PROG_STATE_ERROR)
            return;
        if (m_eStatus < PROG_STATUS_ERROR) {
            StopCountdown();
            m_eStatus = PROG_STATUS_ERROR;
        }
    }
    // Once on entry: repeating it every millisecond would flood the log.
    if (bEntered)
        Notify(PROG_NOTIFY_ERROR);
}
