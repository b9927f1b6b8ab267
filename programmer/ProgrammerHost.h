// The engine as a front end runs it: one programmer, the window that carries
// the serial port's event message to it, the notifications turned into calls
// on this host with their log lines written once, the end of a command told
// from them, and the reset-and-connect loop. A front (the dialog, the
// command-line tool, a test or the benchmark) gives commands and reacts; it
// copies none of this.
//
// Threads:
//   - Construction, OpenPort, the commands, the marks and waits, the reset loop
//     and destruction belong to the GUI thread: the thread that runs the
//     hand-off `gui` given to the constructor.
//   - The notification handling runs on the programmer's timer thread: it
//     appends the log line ("Prompt.", "Download ready.", "Download error."),
//     then counts the notification, then calls the front's listener, then
//     queues an empty call on the hand-off, so that a front asleep on it
//     looks at the counts at once. A count is therefore only seen once its
//     line is in the log.
//   - Serial event messages run on the GUI thread, through the front's
//     handler when it gave one (the dialog's message map), else straight into
//     the programmer's receive path.
// Destruction: the programmer goes first (it releases a step that waits for
// the GUI thread, stops its timer, closes the port and with it the listener),
// then the window. The hand-off and the log control must outlive the host.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "GuiThread.h"
#include "LogControl.h"
#include "Programmer.h"
#include "Window.h"

// The notifications counted up to a moment, to tell which came after it.
struct SHostMark {
    std::array<int, PROG_NOTIFY_APPLICATION + 1> anCount{};
    unsigned nFailure = 0;  // the failure record's serial number then
};

// Where a command given to the engine stands. READY: status "Ready", the
// machine waits for a command, and the ready notification is in. FAILED: the
// error notification is in.
enum class EHostEnd { RUNNING, READY, FAILED };

enum class EResetConnect { FOUND, NOT_FOUND, ENDED };

// What the reset-and-connect loop asks of the front that runs it.
struct SResetConnectFront {
    std::function<bool()> found;         // the front's test of success, after each poll
    std::function<bool()> poll;          // takes at most one pending message; false: the front is ending
    std::function<bool()> goOn;          // before each attempt; false ends the loop (may be empty)
    std::function<bool()> afterAttempt;  // after an attempt without success; false ends the loop (may be empty)
};

class CProgrammerHost {
public:
    using Listener = std::function<void(int type)>;
    using SerialHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;

    // pLog may be null (nothing is logged). The listener runs on the timer
    // thread after the host's own handling; the serial handler replaces the
    // default routing of the serial message.
    CProgrammerHost(CGuiThread& gui, CLogControl* pLog, Listener listener = {}, SerialHandler serial = {});
    virtual ~CProgrammerHost();

    CProgrammerHost(const CProgrammerHost&) = delete;
    CProgrammerHost& operator=(const CProgrammerHost&) = delete;

    CProgrammer& Programmer() { return *m_pEngine; }
    const CProgrammer& Programmer() const { return *m_pEngine; }
    CWindow& Window() { return m_window; }
    CGuiThread& Gui() { return m_gui; }

    // The programmer's OpenPort with this host's window as owner; 1 or 0.
    int OpenPort(const WString& strPortName);

    // Notifications of each type (1..5) counted so far, and marks of them.
    int Count(int type) const;
    SHostMark Mark() const;
    bool Seen(const SHostMark& mark, int type) const;
    // A failure recorded since the mark.
    bool FailedSince(const SHostMark& mark) const;
    EHostEnd CommandEnd(const SHostMark& mark) const;

    // Gives the command, marking the moment just before; true when taken.
    bool Give(int nCommand, const WString& strFile, SHostMark& mark);
    // Runs the hand-off until the command has ended or the time is up (then
    // RUNNING), or done() (when given) holds.
    EHostEnd WaitForEnd(const SHostMark& mark, std::chrono::milliseconds timeout);

    // The "Reset + Con" loop: up to 5 attempts, each a reset frame for the
    // unit and up to 10 polls of 10 ms, then the connect request and up to 10
    // more; from the second attempt on, 100 ms first. The front decides what
    // success is and what a poll does (see SResetConnectFront); on success
    // the log gets "Bootloader found...".
    EResetConnect ResetAndConnect(int nUnit, const SResetConnectFront& front);

private:
    void OnNotify(int type);
    LRESULT OnWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);

    CGuiThread& m_gui;
    CLogControl* m_pLog;
    Listener m_listener;
    SerialHandler m_serialHandler;
    const unsigned m_nSerialMessage;
    std::array<std::atomic<int>, PROG_NOTIFY_APPLICATION + 1> m_anCount{};
    CWindow m_window;
    // After the window: destroyed before it, as its listener posts to it.
    std::unique_ptr<CProgrammer> m_pProgrammer;
    // The same programmer, for the calls its own threads make into this host
    // while it is being destroyed (the owning pointer is already empty then).
    CProgrammer* const m_pEngine;
};
