// The engine as the command-line tool drives it, exactly as the dialog does.
//
// Threads: everything here runs on the main thread, which is the GUI thread of
// the hand-off: it owns the programmer, the window that receives the serial
// event message and the log model, and it pumps them in every wait. The
// programmer's timer thread calls OnProgrammerNotify, which only counts and
// logs (a log append waits for the main thread to pump it).
//
// Waits are bounded twice: by the watchdog (nothing received, no line sent and
// no state change for --timeout seconds) and by the interrupt flag, which is
// looked at every 20 ms at the latest.
//
// Shutdown: the destructor destroys the programmer first, which releases a
// step waiting for the main thread, stops the timer and closes the port (and
// with it the serial listener); the window, the log and the hand-off go after.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "CliOptions.h"
#include "GuiThread.h"
#include "LogTextModel.h"
#include "Programmer.h"
#include "Window.h"

enum class ECliWait { DONE, TIMEOUT, INTERRUPTED };

// The engine's notifications counted up to a moment, to tell which came after it.
class CNotifyMark {
public:
    CNotifyMark();
    virtual ~CNotifyMark() = default;
    bool Seen(int type) const;  // a notification of this type since the mark
private:
    int m_anCount[6];
};

class CCliSession {
public:
    explicit CCliSession(const CCliOptions& options);
    virtual ~CCliSession();

    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    const CCliOptions& Options() const { return m_options; }
    CProgrammer& Programmer() { return *m_pProgrammer; }
    CGuiThread& Gui() { return m_gui; }

    // Opens the port on first use as the dialog does (OpenPort, then the
    // connect command, so that the engine waits for the banner). Returns 0, or
    // CLI_EXIT_PORT after printing the failure line for strWhat.
    int EnsurePort(const std::string& strWhat);

    // Pumps the hand-off until done() holds, the watchdog runs out or an
    // interrupt arrives. onPoll runs after every slice (progress display).
    ECliWait WaitFor(const std::function<bool()>& done, const std::function<void()>& onPoll = {});

    // Notifications of the engine counted so far, by type (1..5). A
    // notification is counted after its log line is in the log.
    static int NotifyCount(int type);

    // The port as messages name it: "/dev/ttyUSB0", or "COM2 (/dev/ttyS1)".
    std::string PortText() const;
    // The engine's status text; while busy its action text ("- Wait for prompt").
    std::string StatusText() const;
    // Serial batches received so far (each a sign of life from the board).
    long RxEvents() const { return m_nRxEvents; }
    // The last line the engine logged, without its line end.
    std::string LastLogLine() const;

    // With --verbose: ends the echoed log's line, before data or the exit.
    void EndLogLine();

    // Messages on standard error: Info unless --quiet; Fail always, as one line
    // "quorvane-cli: WHAT: REASON (STATUS)", and gives back the exit code.
    void Info(const std::string& strLine) const;
    int Fail(int nExit, const std::string& strWhat, const std::string& strReason,
             bool bWithStatus = true) const;
    // The failure line for a wait that did not end in DONE.
    int FailWait(ECliWait eWait, const std::string& strWhat, const std::string& strWaitingFor) const;

private:
    LRESULT OnWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    void OnLogText(const WString& strText);
    static void OnProgrammerNotify(int type);

    const CCliOptions& m_options;
    CGuiThread m_gui;
    CLogTextModel m_log;
    CWindow m_window;
    std::unique_ptr<CProgrammer> m_pProgrammer;
    const unsigned m_nSerialMessage;
    int m_nPortResult = -1;   // -1 not tried yet
    long m_nRxEvents = 0;     // serial batches received; main thread only
    bool m_bLogLineOpen = false;  // the echoed log does not end with a line end
};
