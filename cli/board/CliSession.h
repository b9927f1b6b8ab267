// The engine as the command-line tool drives it, through the engine's host
// (CProgrammerHost) as the dialog does.
//
// Threads: everything here runs on the main thread, which is the GUI thread of
// the hand-off: it owns the host (the programmer, the window that receives the
// serial event message) and the log model, and it pumps them in every wait.
// The programmer's timer thread only reaches the host's notification handling,
// which logs and counts (a log append waits for the main thread to pump it).
//
// Waits are bounded twice: by the watchdog and by the interrupt flag, which is
// looked at every 50 ms at the latest (a slice long enough that a wait costs
// the tool next to nothing). The watchdog measures progress, not
// bytes: a line sent (the one before it was answered) or a state of the engine
// reached for the first time in this wait. A board that talks without
// progressing runs into --timeout like a silent one. The engine is given the
// same limit for its own waits (SetWaitLimits) and ends them first, with a
// record of what it waited for and what the board kept sending; the tool's
// watchdog, half a second later, bounds the waits the engine does not, and
// its failure line shows the first bytes the board sent since the last
// progress, as far as the engine echoed them.
//
// Between two commands the line must settle (Settle): the engine waits for a
// command and nothing has arrived for SETTLE_QUIET. See Settle for why.
//
// What the session says goes three ways: its messages to standard error, its
// events to standard output (--json, CliEvents.h), and with the engine's
// trace and log lines into the session's record (--log, --verbose,
// CliTraffic.h), which the waits flush slice by slice. Its messages and
// failure lines are made by its report (CliSessionReport.h), which the
// session calls and which never calls it back.
//
// Shutdown: the host goes first, and with it the programmer, which releases a
// step waiting for the main thread, stops the timer and closes the port (and
// with it the serial listener); the log, the hand-off and the record (so the
// trace sink outlives every trace line) go after.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "CliEvents.h"
#include "CliOptions.h"
#include "CliSessionReport.h"
#include "CliTraffic.h"
#include "GuiThread.h"
#include "LogTextModel.h"
#include "ProgrammerHost.h"

class CCliSession {
public:
    // The longest silence inside one answer of the board (a prompt that comes
    // 100 ms after its answer, a board that sends a byte every 0.1 s) is well
    // below this; a quiet line for this long means the exchange is over.
    static constexpr auto SETTLE_QUIET = std::chrono::milliseconds(300);

    // nLogFd: the --log file (-1: none), the session's from here on.
    CCliSession(const CCliOptions& options, CCliEvents& events, int nLogFd);
    virtual ~CCliSession();

    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    const CCliOptions& Options() const { return m_options; }
    CProgrammer& Programmer() { return m_host.Programmer(); }
    const CProgrammer& Programmer() const { return m_host.Programmer(); }
    CProgrammerHost& Host() { return m_host; }
    CGuiThread& Gui() { return m_gui; }
    CCliEvents& Events() { return m_events; }
    CCliTraffic& Traffic() { return m_traffic; }

    // A step begins: its outcome starts afresh, its events and records carry it.
    void BeginStep(int nStep, const std::string& strText);
    const SCliOutcome& Outcome() const { return m_report.Outcome(); }
    // Fields the step adds to its end event (lines sent, records checked ...).
    CJsonObject& StepFacts() { return m_stepFacts; }

    // With --port auto: finds the one USB serial port, which the session
    // opens from then on. 0, or CLI_EXIT_PORT after the failure line (with
    // the ports present) for strWhat. Does nothing for any other port.
    int ResolvePort(const std::string& strWhat);

    // Opens the port on first use as the dialog does (OpenPort, then the
    // connect command, so that the engine waits for the banner). Returns 0, or
    // CLI_EXIT_PORT after printing the failure line for strWhat.
    int EnsurePort(const std::string& strWhat);

    // Pumps the hand-off until done() holds, the watchdog runs out or an
    // interrupt arrives. onPoll runs after every slice (progress display).
    ECliWait WaitFor(const std::function<bool()>& done, const std::function<void()>& onPoll = {});

    // Before a command goes out: waits until the engine waits for a command
    // and the line has been quiet for SETTLE_QUIET, so that the rest of the
    // last answer (a prompt still on its way, the answer to a prompt request
    // the engine repeated, a second banner) cannot be taken for the answer to
    // the next command. Bounded by --timeout as a whole: a board that never
    // stops sending gets no command. 0, or the exit code after the failure line.
    int Settle(const std::string& strWhat);

    // Serial batches received so far, and when the board's last bytes came
    // (also those the engine read itself during a transfer).
    long RxEvents() const { return m_nRxEvents; }
    std::chrono::steady_clock::time_point LastRxTime() const
    {
        return std::max(m_tpLastRx, Programmer().GetLastReceiveTime());
    }

    // The port as messages name it: "/dev/ttyUSB0", or "COM2 (/dev/ttyS1)".
    std::string PortText() const;
    // The engine's status text; while busy its action text ("- Wait for prompt").
    std::string StatusText() const { return m_report.StatusText(); }

    // Writes the session's record so far (--log, --verbose).
    void Flush();

    // Messages and failure lines: the report's (CliSessionReport.h).
    void Info(const std::string& strLine) { m_report.Info(strLine); }
    int Fail(int nExit, const char* pszCause, const std::string& strWhat, const std::string& strReason,
             bool bWithStatus = true)
    {
        return m_report.Fail(nExit, pszCause, strWhat, strReason, bWithStatus);
    }
    // The failure line for a wait that did not end in DONE, with what the
    // board kept sending meanwhile. strSaid, when not empty, stands for it
    // where the engine did not echo it (the version text collected so far).
    int FailWait(ECliWait eWait, const std::string& strWhat, const std::string& strWaitingFor,
                 const std::string& strSaid = std::string())
    {
        return m_report.FailWait(eWait, strWhat, strWaitingFor, HeardText(strSaid));
    }
    int FailEngine(const std::string& strWhat, const SHostMark& mark, int nExit, const char* pszCause,
                   const std::string& strReason, const std::string& strFile = std::string(),
                   const std::string& strEnginePath = std::string())
    {
        return m_report.FailEngine(strWhat, mark, nExit, pszCause, strReason, strFile, strEnginePath);
    }
    int FailInterrupted(const std::string& strWhat, const std::string& strWhile, bool bWithStatus = true)
    {
        return m_report.FailInterrupted(strWhat, strWhile, bWithStatus);
    }

private:
    LRESULT OnSerialMessage(WPARAM wParam);
    void OnLogText(const WString& strText);
    // What the board says is heard afresh from here on (after progress).
    void BeginHearing();
    // "; the board kept sending "..."" when it talked since BeginHearing.
    std::string HeardText(const std::string& strSaid) const;
    std::string LastLogLine() const;  // only for an engine that recorded no failure

    const CCliOptions& m_options;
    CCliEvents& m_events;
    CCliTraffic m_traffic;  // before the host: the engine's trace sink writes into it
    std::string m_strPortName;  // what is opened: the option's port, or the device auto found
    CJsonObject m_stepFacts;
    CGuiThread m_gui;
    CLogTextModel m_log;
    CProgrammerHost m_host;  // after the log and the hand-off: destroyed before them
    CCliSessionReport m_report;
    int m_nPortResult = -1;   // -1 not tried yet
    // Main thread only: serial batches received, when the last came, and what
    // the engine echoed of them since the last progress.
    long m_nRxEvents = 0;
    std::chrono::steady_clock::time_point m_tpLastRx{};
    bool m_bInSerialEvent = false;
    long m_nRxAtHearing = 0;
    std::string m_strHeard;
};
