// CProgrammer: the programming engine.
//
// One object owns the serial port and the HEX file reader, holds the state of
// the bootloader dialogue, and runs its own timer thread whose calls advance
// the state machine (Step), in one of two paces (SetReplyDriven): a step
// every millisecond, or a step when something is due (ProgrammerDriver.cpp).
// The front end (dialog, command-line tool) gives it commands and polls its
// status, progress and action text.
//
// Threads:
//   - GUI thread: construction, destruction, OpenPort, ClosePort, Command, the
//     getters and setters, ResetBackplane, ConnectToBootloader, OnSerialEvent.
//   - Timer thread: the driver of steps and with it Step, which writes to the
//     port, reads the HEX file, logs and notifies; in the reply-driven pace it
//     also reads the port itself during a transfer (direct reading, see
//     ReceivePath.cpp). A log append made there waits for the GUI thread
//     (CGuiThread::Send); the notification function is called on the timer
//     thread and hands its own control changes over the same way. No guard is
//     held while either waits, nor during a pause.
//   - Serial listener thread: only the port's wake hook (OnSerialWake).
// The receive-side group (m_strRxBuffer with m_bDataReceived, m_bBootloaderFound
// and m_bPrompt) and the text members are guarded by m_lock; single words are
// atomic.
//
// Shutdown: the destructor shuts the GUI hand-off down (releasing a step that
// waits for the GUI thread), wakes a pause, stops the timer, then closes the port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DeadlineTimer.h"
#include "HexFile.h"
#include "LogControl.h"
#include "PeriodSchedule.h"
#include "ProgFailure.h"
#include "ProgStates.h"
#include "ProgTypes.h"
#include "ReplyScan.h"
#include "SerialWnd.h"
#include "Text.h"
#include "ThreadCheck.h"
#include "Trace.h"
#include "Window.h"

class CProgrammer {
public:
    CProgrammer();
    virtual ~CProgrammer();

    CProgrammer(const CProgrammer&) = delete;
    CProgrammer& operator=(const CProgrammer&) = delete;

    // Command entry and status. True when the command was taken (the machine
    // now runs it); false when it was refused (port closed: status 105) or
    // dropped because another operation runs.
    bool Command(int nCommand, WString strFileName);
    // Waits for the bootloader's banner as PROG_CMD_CONNECT does, but as no
    // operation: nothing has been asked of the board (the front has just
    // opened the port, or the application has started), so the wait has no
    // time limit and ends in no error; a board may be powered up at any time.
    // A vanished device still ends it. Taken where a command is taken, and
    // every command is taken while it lasts; true when taken.
    bool Listen();
    int GetStatus() const;
    int GetProgressPercent() const;
    WString GetActionText() const;
    void SetFlashFile(WString strPath);
    void SetEepromFile(WString strPath);
    // The next download sends its file only if the file's SHA-256 (lowercase
    // hex), as the download counts it, is this one: a front that has checked
    // the file names the digest it checked, and a file changed since ends that
    // download in Error (PROG_CAUSE_FILE_CHANGED) before the board is asked to
    // take it. Taken by the next download start; empty: no expectation.
    void ExpectFileDigest(std::string strSha256);

    // Serial port set-up; the owner window receives the serial event message.
    int OpenPort(CWindow* pOwner, WString strPortName, ProgNotifyFn pfnNotify);
    void ClosePort();

    // Receive path (GUI thread, from the serial event message) and connect request.
    LRESULT OnSerialEvent(WPARAM wParam);
    void ConnectToBootloader();

    // Reset frame for a unit (low 8 bits used).
    void ResetBackplane(int nUnitNr);

    // Log window append: the log keeps 500 lines and the one being written;
    // any thread. LogAppendLine puts the text on a line of its own: a CR LF
    // goes first when the log's last line holds text (a board's unended line).
    void LogAppend(WString strText);
    void LogAppendLine(WString strText);

    // The tick of the tick-paced driver, with a multimedia-timer callback's
    // signature; user data is the programmer's address. Nothing once
    // g_bClosing is set.
    static void OnTimerTick(unsigned uTimerId, unsigned uMsg, std::uintptr_t dwUser,
                            std::uintptr_t dw1, std::uintptr_t dw2);

    // One step of the state machine; only the driver calls it (tests may call
    // it directly while no timer runs). An extra step (bExtra: one that
    // follows the last within the same millisecond, reply-driven pace) counts
    // down no countdown and no limit.
    void Step(bool bExtra = false);

    // The reply-driven pace: the engine's thread sleeps until something is
    // due (the end of the reply countdown or of a wait's limit) or until a
    // byte arrives, a command is given or the device vanishes, and then does
    // what the steps of the millisecond ticks would have done by then; a reply
    // in a transfer is read on the engine's own thread and answered in the
    // same wake-up. Off (the default): a step every millisecond, as the
    // original tool. The counts, the pauses and every time limit keep their
    // length in both. Any thread.
    void SetReplyDriven(bool bOn);

    // The log window (borrowed); the dialog sets it before OpenPort, on the GUI thread.
    void SetLogWnd(CLogControl* pLogWnd) { m_pLogWnd = pLogWnd; }
    // A notification handler that carries its own context (a host's), in
    // place of the plain function OpenPort stores; it is called the same way,
    // on the timer thread with no guard held. GUI thread, before OpenPort.
    void SetNotifyHandler(std::function<void(int)> handler);
    // Every trace line (see Trace.h) also to the front's sink, whether or not
    // QUORVANE_TRACE is set; an empty sink ends that. Any thread.
    void SetTraceSink(CTrace::Sink sink) { m_trace.SetSink(std::move(sink)); }

    // Read-only views for front ends (the tests' own are CProgrammerProbe's).
    int GetState() const { return m_eState.load(); }
    // Commands taken since construction (an operation begun), for a front
    // that samples the status and may miss a short operation.
    unsigned GetCommandsTaken() const { return m_nCommandsTaken.load(); }
    int GetLinesSent() const { return m_nLinesSent.load(); }
    int GetLinesTotal() const { return m_nLinesTotal.load(); }
    bool IsPortOpen() const { return m_bPortOpen.load() != 0; }
    bool IsBootloaderFound() const { return m_bBootloaderFound.load() != 0; }
    // A download runs: from its start to its end the board reads HEX lines,
    // and a connect request or a reset frame is refused (not sent).
    bool IsTransferRunning() const;
    bool IsDeviceGone() const { return m_serial.IsDeviceGone(); }
    // When the board's last bytes were read, on either thread (the epoch
    // before any); a front that waits for a quiet line looks at it. Any thread.
    std::chrono::steady_clock::time_point GetLastReceiveTime() const;
    // What the driver has done since construction, for the benchmark and the
    // tests: its calls (each a wake-up of the timer's thread) and the steps
    // they made. Any thread.
    std::uint64_t GetDriverCalls() const { return m_nDriverCalls.load(); }
    std::uint64_t GetStepsRun() const { return m_nStepsRun.load(); }
    // The bootloader version text as last collected; any thread.
    WString GetVersionText() const;
    // The record of the last failure (see ProgFailure.h); any thread.
    SProgFailure GetLastFailure() const;

    // How long a wait for the board may last: no byte for the silence limit,
    // or no progress (a state reached, a line sent) for the progress limit,
    // ends the operation in Error. In steps of the 1 ms tick; the board's own
    // pauses do not count.
    static constexpr int SILENCE_LIMIT_STEPS = 10000;
    // A command the board has not answered goes out again after this many steps.
    static constexpr int REPLY_COUNTDOWN_STEPS = 2000;
    static constexpr int PROGRESS_LIMIT_STEPS = 30000;
    // Other limits, for a front end that lets its user choose them, and for
    // tests; any thread, taken up by the next wait.
    void SetWaitLimits(int nSilenceSteps, int nProgressSteps);
    // The receive accumulator keeps at most this many characters.
    static constexpr std::size_t RX_BUFFER_LIMIT = 65536;

private:
    using TimePoint = CDeadlineTimer::TimePoint;

    // Stops the timer: the destructor, and tests that step by hand (through the probe).
    void StopTimer();

    // The driver of steps (ProgrammerDriver.cpp): the timer's callback, in
    // either pace, and what the reply-driven pace counts and sleeps by.
    TimePoint OnTimerCall(TimePoint now, bool bWoken);
    TimePoint RunTicks(TimePoint now);
    TimePoint RunDeadlines(TimePoint now);
    void AdvanceIdleSteps(int nSteps);
    TimePoint NextDue() const;
    void UpdateDirectRead();
    TimePoint DriverNow() const;
    // Asks the driver for a call as soon as possible; any thread.
    void WakeEngine();
    // The port's wake hook, on the listener's thread.
    void OnSerialWake(bool bInput);
    // The receive path on the engine's own thread while direct reading is on
    // (ReceivePath.cpp); true when it stopped with input still to read.
    bool ReadDirect();
    // The reads of one event or one direct call, under m_rxReadLock; true
    // when it stopped with input still to read.
    bool ReadBursts();
    // The machine listens for a banner without an operation (see Listen).
    bool IsListening() const
    {
        return m_bListening.load() != 0 && m_eState.load() == PROG_STATE_CHECK_BOOTLOADER_FOUND;
    }

    // State machine helpers (ProgrammerStep.cpp).
    void ArmCountdown();
    void StopCountdown();
    bool SendText(const char* text);            // false when the write failed (the machine is in Error)
    bool SendLine(const WString& line);         // false when the line was not sent (the machine is in Error)
    void Notify(int type);
    void Pause(int ms);
    void SetAction(const char* text);
    void SetActionLines(const char* format);
    void DiscardReceived(bool bClearPrompt);
    bool RepeatOnTimeout(const char* command, bool bClearPrompt);
    WString TakeFlashOrEepromPath(bool bEeprom) const;
    bool OpenDownloadFile(bool bEeprom, int eState);  // false: the machine is in Error
    void ReachPrompt();                         // under m_lock: the bootloader waits for a command
    void StepCheckBootloaderFound();
    void StepWaitForPrompt();
    void StepWaitForCommand();
    void StepCheckVersion();
    void StepCheckVersionWait4Reply();
    void StepStartLoader(bool bEeprom);
    void StepStartLoaderWait4Reply(bool bEeprom);
    void StepLoaderInit(bool bEeprom);
    void StepLoader(bool bEeprom);
    void StepLoaderWait4Reply(bool bEeprom);
    void StepLoaderReady();
    void StepStartAppl();
    void StepStartApplWait4Reply();
    void StepReady();
    void StepError(bool bEntered);

    bool TakeCommand(int nCommand, WString strFileName, bool bListen);

    // The bounds on every wait for the board (ProgrammerLimits.cpp).
    void BeginOperation();                      // a command has been taken
    bool CheckWaitLimits(int eState, bool bEntered, bool bExtra);  // true when the step ended in Error
    void RestartWaitLimits();                   // a line has gone out: a new wait begins
    void DispatchState(int eState, bool bEntered);
    bool IsBoundedWait(int eState) const;
    std::string Awaited(int eState) const;
    void NoteRxSinceProgress(const WString& strBurst);  // receive path, under m_lock

    // The one way into Error (ProgrammerFailure.cpp).
    // Enters Error from eFrom with the cause noted in m_pending: records it,
    // sets its status, closes the HEX file, logs its sentence and notifies.
    // False (nothing done) when a command has replaced eFrom meanwhile.
    bool Fail(int eFrom);
    void NoteFailure(int eCause, int nStatus, std::string strMessage, int nErrno = 0, char16_t cReply = 0);
    void NoteFileFailure(const char* pszWhat, const std::string& strPath, int nErrno);
    void SetVerdict(int eFrom, int eVerdict);   // a scan's verdict; Error goes through Fail
    void NoteRuleFailure(const SRuleFailure& failure);

    // Reply rules of the bootloader dialogue (BootloaderRules.cpp); each gives the next state.
    int ScanVersionReply(const WString& strText);
    int ScanLoaderStart(bool bEeprom);
    int ScanLineReply(bool bEeprom);
    void PerformActions(const std::vector<SRuleAction>& actions);  // outside the guard
    // GUI thread, before a connect request or a reset frame: true (and a log
    // line) when it must not go out because a download runs.
    bool RefuseWriteBesideTransfer(const char16_t* pszWhat);
    bool CheckApplAcceptance();
    bool CheckApplStarted();

    void LogAppendNow(const WString& strText, bool bOwnLine);  // on the log window's GUI thread
    // Records why OpenPort failed (GUI thread).
    void NoteOpenFailure(const std::string& strPath, const char* pszStep, long nError);
    // One read's bytes into the accumulator, the log and the flags (the reader's thread).
    void OnBytesReceived(const unsigned char* pBytes, unsigned nCount);

    // The tests look at and set members through this (tests/kit/ProgrammerProbe.h).
    friend struct CProgrammerProbe;

    CLogControl* m_pLogWnd;
    // Members in the order of the member table; words shared between threads are atomic.
    std::atomic<std::int32_t> m_bBootloaderFound;
    std::atomic<std::int32_t> m_bPortOpen;
    // In place of the multimedia timer's id: the timer itself. Before the
    // port, so that the listener's wake hook never meets a destroyed timer.
    CDeadlineTimer m_timer;
    std::atomic<std::int32_t> m_eState;
    std::atomic<std::int32_t> m_bTimeout;
    std::atomic<std::int32_t> m_nTimeoutTicks;
    std::atomic<std::int32_t> m_eStatus;
    WString m_strFlashFile;
    WString m_strEepromFile;
    std::atomic<std::int32_t> m_bDataReceived;
    std::atomic<std::int32_t> m_bPrompt;
    WString m_strRxBuffer;
    std::atomic<std::int32_t> m_nLinesSent;
    std::atomic<std::int32_t> m_nLinesTotal;
    std::atomic<std::int32_t> m_bQuietRx;
    WString m_strAction;
    CSerialWnd m_serial;
    CHexFile m_hexFile;
    std::atomic<ProgNotifyFn> m_pfnNotify;

    // Guards the receive-side group and the text members. Never held across a
    // log append, a notification, a pause or a serial write.
    mutable std::mutex m_lock;
    // Wakes a pause when the programmer is being destroyed.
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    std::atomic<bool> m_bShuttingDown;
    // Timer thread only: the state the previous step began in (an error is
    // notified once, on entry), and whether this start of the application has
    // been logged.
    int m_eLastStepState;
    std::string m_strLastAction;  // the fixed action text last set, to set it only when it changes
    bool m_bApplAcceptLogged;
    CGuiThread* m_pGui;  // the owner window's GUI thread, from OpenPort

    // The bounds on a wait for the board, in steps of the 1 ms tick (timer
    // thread). The silence count restarts with every byte received; the
    // progress count with every state entered and every line sent, so a board
    // that talks without answering meets it too. Tests shorten the limits.
    std::atomic<int> m_nSilenceLimit;
    std::atomic<int> m_nProgressLimit;
    int m_nSilenceTicks;
    int m_nProgressTicks;
    unsigned m_nRxBurstsSeen;
    std::atomic<unsigned> m_nRxBursts;      // receive path: bursts read (any byte counts)
    std::atomic<unsigned> m_nCommandsTaken; // Command: commands taken
    std::atomic<int> m_nCommandGiven;       // Command: the code of the last one taken
    unsigned m_nCommandsSeen;
    int m_nCommand;                         // timer thread: the command being run
    // The first characters received since the last progress, for the message
    // of a board that talks without answering (under m_lock).
    WString m_strSinceProgress;
    // Set (under m_lock) when the receive bound dropped text that a reply scan
    // still needed.
    std::int32_t m_bRxOverflow;
    // Timer thread: the HEX file has delivered its last line in this transfer.
    bool m_bFileExhausted;
    std::string m_strExpectedDigest;  // ExpectFileDigest's, until a download start takes it (under m_lock)
    // The version rules' text, collecting flag and whether this query's "]"
    // has come; written by the timer thread under m_lock. A reply split over
    // several bursts is assembled whole; only a prompt after this query's "]"
    // ends it (an earlier one is the last command's, arriving late).
    SVersionScan m_versionScan;
    // Timer thread: the failure a step or scan has found, until Fail records it.
    SProgFailure m_pending;
    bool m_bPendingFailure;
    SProgFailure m_failure;  // under m_lock
    SProgFailure m_openFailure;  // why OpenPort failed, for the commands refused after it (under m_lock)
    std::function<void(int)> m_notifyHandler;  // under m_lock
    int m_nCountdownSteps;   // the reply countdown's length; tests shorten it
    CThreadCheck m_guiThread;  // the thread the GUI-thread calls belong to: the constructing one
    std::atomic<bool> m_bReplyDriven;
    // The driver, on the timer thread (or a test's, the timer stopped): the
    // pace it runs in, the tick schedule, and in the reply-driven pace the
    // moment up to which the counts have run, whether the port is read here,
    // and the writes the steps made (a step that neither moves the machine nor
    // writes leaves it waiting).
    bool m_bDeadlinePace;
    CPeriodSchedule m_ticks;
    TimePoint m_tCounted;
    bool m_bDirectRead;
    unsigned m_nWrites;
    // A test's own clock, frozen for a call it makes (CProgrammerProbe).
    bool m_bClockFrozen;
    TimePoint m_tFrozenNow;
    std::atomic<bool> m_bInputArrived;      // listener: input while direct reading is on
    std::atomic<unsigned> m_nWakeRequests;  // WakeEngine calls, for a test's clock
    std::atomic<std::uint64_t> m_nDriverCalls;
    std::atomic<std::uint64_t> m_nStepsRun;
    // One reader of the port at a time (the GUI thread's receive path or the
    // engine's direct reading), so that bursts reach the accumulator in the
    // order they were read. Never held while waiting for another thread.
    std::mutex m_rxReadLock;
    std::atomic<std::int64_t> m_nLastRxNs;  // steady clock of the last burst
    // The wait for the banner is listening, not an operation (Listen, and
    // after the application has started); written under m_lock.
    std::atomic<std::int32_t> m_bListening;
    CTrace m_trace;
};
