// The programming state machine: one Step at a time, on the timer thread, as
// the driver of steps makes them (ProgrammerDriver.cpp): one per 1 ms tick,
// or, reply-driven, those the ticks would have made by the time something is
// due.
//
// A waiting state tests its flags and returns at once. The receive-side group
// is examined under m_lock, and the clearing of m_bDataReceived that ends an
// examination happens under the same hold, so a burst that arrives during a
// step is either handled in it or leaves the flag set for the next one. The
// guard is let go for every log append, notification, pause and write.
//
// No state is a dead end: every wait for the board is bounded (the silence
// and progress limits, ProgrammerLimits.cpp), every failure goes through Fail,
// which records its cause and notifies at once, and the flags and countdown
// of one operation are cleared before the next one looks at them.
#include <chrono>
#include <cstring>
#include <functional>

#include "Programmer.h"
#include "RecordStart.h"

namespace {
constexpr int PROMPT_REQUEST_PAUSE_MS = 100;
}  // namespace

void CProgrammer::Step(bool bExtra)
{
    const unsigned nCommands = m_nCommandsTaken.load();
    const int eState = m_eState;
    if (nCommands != m_nCommandsSeen) {
        m_nCommandsSeen = nCommands;
        BeginOperation();
    }
    const bool bEntered = eState != m_eLastStepState;
    m_eLastStepState = eState;
    if (bEntered && m_trace.IsOn())
        m_trace.Line("state", std::to_string(eState) + ", status " + std::to_string(m_eStatus.load()));

    // Prologue: the reply countdown, counted by the ticks alone (an extra step
    // comes within the millisecond of the last).
    if (!bExtra && ProgCountsDown(eState) && m_nTimeoutTicks > 0) {
        if (--m_nTimeoutTicks == 0)
            m_bTimeout = 1;
    }
    if (!ProgIsState(eState)) {
        m_eStatus = PROG_STATUS_ERR_INV_STATE;
        return;
    }
    if (CheckWaitLimits(eState, bEntered, bExtra))
        return;

    DispatchState(eState, bEntered);
}

void CProgrammer::DispatchState(int eState, bool bEntered)
{
    switch (eState) {
    case PROG_STATE_WAIT_FOR_START: break;
    case PROG_STATE_CHECK_BOOTLOADER_FOUND: StepCheckBootloaderFound(); break;
    case PROG_STATE_WAIT_FOR_PROMPT: StepWaitForPrompt(); break;
    case PROG_STATE_WAIT_FOR_COMMAND: StepWaitForCommand(); break;
    case PROG_STATE_CHECK_BOOTLOADER_VERSION: StepCheckVersion(); break;
    case PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY: StepCheckVersionWait4Reply(); break;
    case PROG_STATE_START_EEPROM_LOADER: StepStartLoader(true); break;
    case PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY: StepStartLoaderWait4Reply(true); break;
    case PROG_STATE_EEPROM_LOADER_INIT: StepLoaderInit(true); break;
    case PROG_STATE_EEPROM_LOADER: StepLoader(true); break;
    case PROG_STATE_EEPROM_LOADER_WAIT4REPLY: StepLoaderWait4Reply(true); break;
    case PROG_STATE_EEPROM_LOADER_READY: StepLoaderReady(); break;
    case PROG_STATE_START_FLASH_LOADER: StepStartLoader(false); break;
    case PROG_STATE_START_FLASH_LOADER_WAIT4REPLY: StepStartLoaderWait4Reply(false); break;
    case PROG_STATE_FLASH_LOADER_INIT: StepLoaderInit(false); break;
    case PROG_STATE_FLASH_LOADER: StepLoader(false); break;
    case PROG_STATE_FLASH_LOADER_WAIT4REPLY: StepLoaderWait4Reply(false); break;
    case PROG_STATE_FLASH_LOADER_READY: StepLoaderReady(); break;
    case PROG_STATE_START_APPL: StepStartAppl(); break;
    case PROG_STATE_START_APPL_WAIT4REPLY: StepStartApplWait4Reply(); break;
    case PROG_STATE_READY: StepReady(); break;
    case PROG_STATE_ERROR: StepError(bEntered); break;
    }
}

// ---- helpers ---------------------------------------------------------------

void CProgrammer::ArmCountdown()
{
    m_nTimeoutTicks = m_nCountdownSteps;
    m_bTimeout = 0;
}

void CProgrammer::StopCountdown() { m_nTimeoutTicks = 0; }

bool CProgrammer::SendText(const char* text)
{
    if (m_trace.IsOn())
        m_trace.Line("tx", EscapeWireText(Widen(text)));
    ++m_nWrites;
    const long nError = m_serial.WriteText(text);
    if (nError == 0)
        return true;
    if (m_trace.IsOn())
        m_trace.Line("port", std::string("write failed: ") + std::strerror(static_cast<int>(nError)));
    const int eState = m_eState;
    if (m_serial.IsDeviceGone()) {
        NoteFailure(PROG_CAUSE_DEVICE_GONE, PROG_STATUS_ERR_COMPORT, "the serial device has gone away",
                    static_cast<int>(nError));
    } else {
        NoteFailure(PROG_CAUSE_WRITE_FAILED, PROG_STATUS_ERROR, "a write to the serial port failed",
                    static_cast<int>(nError));
    }
    Fail(eState);
    return false;
}

bool CProgrammer::SendLine(const WString& line)
{
    const int nLine = m_nLinesSent;
    // Only a whole line is worth sending: the board answers a line at its
    // line end, so a line cut short would be waited for in vain.
    if (m_hexFile.LastPieceHadZero() || line.empty()) {
        NoteFailure(PROG_CAUSE_LINE, PROG_STATUS_ERROR,
                    "line " + std::to_string(nLine) + " of the HEX file holds a zero byte and cannot be sent");
        Fail(m_eState);
        return false;
    }
    if (line.back() != u'\n') {
        NoteFailure(PROG_CAUSE_LINE, PROG_STATUS_ERROR,
                    "line " + std::to_string(nLine) + " of the HEX file is longer than " +
                        std::to_string(CHexFile::MAX_PIECE - 1) + " characters");
        Fail(m_eState);
        return false;
    }
    char buffer[NARROW_BUFFER_SIZE];
    ToNarrow(line, buffer);
    return SendText(buffer);
}

void CProgrammer::Notify(int type)
{
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handler = m_notifyHandler;
    }
    // Called with no guard held: the handler may reach into the GUI thread.
    if (handler) {
        handler(type);
        return;
    }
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
    if (m_strLastAction == text)
        return;
    m_strLastAction = text;
    WString strText = Widen(text);
    std::lock_guard<std::mutex> guard(m_lock);
    m_strAction = std::move(strText);
}

void CProgrammer::SetActionLines(const char* format)
{
    m_strLastAction.clear();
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
    m_bRxOverflow = 0;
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

void CProgrammer::ReachPrompt()
{
    // The bootloader waits for a command: what the operation that led here
    // left behind (a banner, a countdown, the quiet echo) is done with.
    m_bBootloaderFound = 0;
    m_eState = PROG_STATE_WAIT_FOR_COMMAND;
    StopCountdown();
    m_bTimeout = 0;
    m_bQuietRx = 0;
}

// ---- the states, in the order of the state list ------------------------------

void CProgrammer::StepCheckBootloaderFound()
{
    SetAction("- Wait for bootloader");
    std::unique_lock<std::mutex> lock(m_lock);
    // A command may have replaced the state since this step began.
    if (m_eState != PROG_STATE_CHECK_BOOTLOADER_FOUND || !m_bDataReceived)
        return;
    if (m_bBootloaderFound) {
        if (m_bPrompt) {
            ReachPrompt();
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
        if (SendText("iI"))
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
        ReachPrompt();
        lock.unlock();
        Notify(PROG_NOTIFY_PROMPT);
        return;
    }
    lock.unlock();
    if (!SendText("iI"))
        return;
    Pause(PROMPT_REQUEST_PAUSE_MS);
    // This pause is the engine's own, not one the board asked for: it counts
    // against the limits, or a board that talks without prompting would
    // stretch them a hundredfold.
    m_nSilenceTicks -= PROMPT_REQUEST_PAUSE_MS;
    m_nProgressTicks -= PROMPT_REQUEST_PAUSE_MS;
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
    if (!SendText("iI"))
        return;
    Notify(PROG_NOTIFY_BOOTLOADER);
    Pause(PROMPT_REQUEST_PAUSE_MS);
}

void CProgrammer::StepCheckVersion()
{
    SetAction("- Check bootloader version");
    DiscardReceived(true);
    m_bBootloaderFound = 0;
    ArmCountdown();
    m_nLinesSent = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_versionScan.bClosed = false;
    }
    if (!SendText("vV"))
        return;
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

bool CProgrammer::OpenDownloadFile(bool bEeprom, int eState)
{
    std::string strExpected;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        strExpected.swap(m_strExpectedDigest);
    }
    char path[NARROW_BUFFER_SIZE];
    const WString strPath = TakeFlashOrEepromPath(bEeprom);
    const std::string strUtf8 = ToUtf8(strPath);
    if (strPath.empty()) {
        NoteFailure(PROG_CAUSE_FILE, PROG_STATUS_ERR_NO_FILENAME, "no HEX file is named", ENOENT);
        Fail(eState);
        return false;
    }
    if (!ToUtf8PathBuffer(strPath, path)) {
        NoteFileFailure("cannot be opened", strUtf8, ENAMETOOLONG);
        Fail(eState);
        return false;
    }
    if (!m_hexFile.Open(path)) {
        NoteFileFailure("cannot be opened", strUtf8, m_hexFile.LastError());
        Fail(eState);
        return false;
    }
    // A record out of place would go out as a comment, and the board's image
    // would lack it: the lines are looked at as they are counted.
    int nLine = 0;
    bool bLineStart = true;
    int nDisplacedLine = 0;
    std::string strDisplaced;
    const int nLines = m_hexFile.CountOpenLines([&](std::string_view piece) {
        if (bLineStart && nDisplacedLine == 0) {
            std::string_view text = piece.substr(0, piece.find('\0'));
            if (!text.empty() && text.back() == '\n')
                text.remove_suffix(1);
            const std::size_t nColon = DisplacedRecordColon(text);
            if (nColon != std::string_view::npos) {
                nDisplacedLine = nLine + 1;
                strDisplaced = DisplacedRecordText(text, nColon);
            }
        }
        nLine += bLineStart ? 1 : 0;
        bLineStart = piece.back() == '\n';
    });
    if (nLines < 0) {
        NoteFileFailure("cannot be read", strUtf8, m_hexFile.LastError());
        Fail(eState);
        return false;
    }
    // Counted as the front checked it, or not sent at all.
    if (!strExpected.empty() && strExpected != m_hexFile.FileDigest()) {
        NoteFailure(PROG_CAUSE_FILE_CHANGED, PROG_STATUS_ERROR,
                    "the HEX file " + strUtf8 + " has changed since it was checked; nothing sent");
        m_pending.strDetail = strUtf8;
        Fail(eState);
        return false;
    }
    if (nLines == 0) {
        NoteFailure(PROG_CAUSE_FILE, PROG_STATUS_ERROR, "the HEX file " + strUtf8 + " holds no lines");
        m_pending.strDetail = strUtf8;
        Fail(eState);
        return false;
    }
    if (nDisplacedLine > 0) {
        NoteFailure(PROG_CAUSE_LINE, PROG_STATUS_ERROR,
                    "line " + std::to_string(nDisplacedLine) + " of the HEX file " + strUtf8 + ": " + strDisplaced +
                        "; nothing sent");
        m_pending.strDetail = strUtf8;
        m_pending.nLine = nDisplacedLine;
        Fail(eState);
        return false;
    }
    m_nLinesTotal = nLines;
    LogAppendLine(u"File " + strPath + u", " + FormatInt("%d", nLines) + u" lines, to " +
                  (bEeprom ? u"EEPROM" : u"flash") + u".\r\n");
    return true;
}

void CProgrammer::StepStartLoader(bool bEeprom)
{
    const int eState = bEeprom ? PROG_STATE_START_EEPROM_LOADER : PROG_STATE_START_FLASH_LOADER;
    SetAction(bEeprom ? "- Start Eeprom Loader" : "- Start Bootloader");
    m_bFileExhausted = false;

    // The file is opened, counted and found readable before the board is asked
    // to take it: a board left in its loader by a file that cannot be sent
    // would take the next command for a HEX line.
    m_nLinesSent = 0;
    m_nLinesTotal = 0;
    if (!OpenDownloadFile(bEeprom, eState))
        return;

    {
        // Neither an earlier prompt nor an earlier banner answers this command.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bBootloaderFound = 0;
        m_bPrompt = 0;
    }
    DiscardReceived(false);
    ArmCountdown();
    if (!SendText(bEeprom ? "eE" : "fF"))
        return;
    m_eState = bEeprom ? PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_START_FLASH_LOADER_WAIT4REPLY;
}

void CProgrammer::StepStartLoaderWait4Reply(bool bEeprom)
{
    const int eState =
        bEeprom ? PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_START_FLASH_LOADER_WAIT4REPLY;
    if (RepeatOnTimeout(bEeprom ? "eE" : "fF", false))
        return;
    if (!m_bDataReceived)
        return;
    SetVerdict(eState, ScanLoaderStart(bEeprom));
}

void CProgrammer::StepLoaderInit(bool bEeprom)
{
    const int eState = bEeprom ? PROG_STATE_EEPROM_LOADER_INIT : PROG_STATE_FLASH_LOADER_INIT;
    m_nLinesSent = 0;
    m_bQuietRx = 1;
    SetActionLines(bEeprom ? "- Programming eeprom %d" : "- Programming flash %d");
    if (!m_hexFile.IsOpen()) {
        NoteFailure(PROG_CAUSE_FILE, PROG_STATUS_ERROR, "the HEX file is not open");
        Fail(eState);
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
        // instead of waiting for a reply that will not come.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_strRxBuffer.empty())
            m_bDataReceived = 0;
    }
    WString strLine;
    if (m_hexFile.ReadLine(strLine)) {
        ++m_nLinesSent;
        if (!SendLine(strLine))
            return;
        RestartWaitLimits();
    } else if (m_hexFile.LastError() == HEX_ERR_CHANGED) {
        // Found before a byte of the changed text went out.
        const std::string strPath = ToUtf8(TakeFlashOrEepromPath(bEeprom));
        NoteFailure(PROG_CAUSE_FILE_CHANGED, PROG_STATUS_ERROR,
                    "the HEX file " + strPath + " changed while it was sent; nothing after line " +
                        std::to_string(m_nLinesSent) + " went out");
        m_pending.strDetail = strPath;
        Fail(m_eState);
        return;
    } else if (m_hexFile.LastError() != 0) {
        NoteFileFailure("could not be read to its end", ToUtf8(TakeFlashOrEepromPath(bEeprom)),
                        m_hexFile.LastError());
        Fail(m_eState);
        return;
    } else {
        // The file has run out before the board said "OK": wait for its answer.
        m_hexFile.Close();
        m_bFileExhausted = true;
    }
    m_eState = bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
}

void CProgrammer::StepLoaderWait4Reply(bool bEeprom)
{
    const int eState = bEeprom ? PROG_STATE_EEPROM_LOADER_WAIT4REPLY : PROG_STATE_FLASH_LOADER_WAIT4REPLY;
    if (m_bTimeout || !m_bDataReceived)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The banner in the middle of a transfer: the board has restarted and
        // lost what it had been sent.
        if (m_bBootloaderFound) {
            m_bDataReceived = 0;
            m_strRxBuffer.clear();
            NoteFailure(PROG_CAUSE_BOARD_RESTARTED, PROG_STATUS_ERROR,
                        "the bootloader restarted (its banner came) after line " + std::to_string(m_nLinesSent) +
                            " of " + std::to_string(m_nLinesTotal));
        }
    }
    if (m_bPendingFailure) {
        Fail(eState);
        return;
    }
    SetVerdict(eState, ScanLineReply(bEeprom));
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
    m_bBootloaderFound = 0;
    ArmCountdown();
    m_nLinesSent = 0;
    m_bApplAcceptLogged = false;
    if (!SendText("gG"))
        return;
    m_eState = PROG_STATE_START_APPL_WAIT4REPLY;
    StepStartApplWait4Reply();
}

void CProgrammer::StepStartApplWait4Reply()
{
    if (RepeatOnTimeout("gG", true))
        return;
    if (!m_bDataReceived)
        return;
    CheckApplAcceptance();
    // An application that announced itself has started, whatever came with it.
    if (CheckApplStarted()) {
        Notify(PROG_NOTIFY_APPLICATION);
        return;
    }
    if (!m_bBootloaderFound)
        return;
    // The bootloader came back instead of the application: the start has
    // failed, and every front must see it so (status, notification, cause),
    // not a command that never ends. The banner stays noted, so the next
    // connect finds the bootloader at once.
    NoteFailure(PROG_CAUSE_START_REFUSED, PROG_STATUS_ERROR,
                "the board did not start its application: its bootloader announced itself instead");
    if (Fail(PROG_STATE_START_APPL_WAIT4REPLY))
        Notify(PROG_NOTIFY_BOOTLOADER);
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
    // Fail has done the entry already; this is for an error state reached any other way.
    if (bEntered)
        m_hexFile.Close();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A command accepted since this step began owns the status now.
        if (m_eState != PROG_STATE_ERROR)
            return;
        if (m_eStatus < PROG_STATUS_ERROR) {
            StopCountdown();
            m_eStatus = PROG_STATUS_ERROR;
        }
        m_bQuietRx = 0;
    }
    // Once on entry: repeating it every millisecond would flood the log.
    if (bEntered)
        Notify(PROG_NOTIFY_ERROR);
}
