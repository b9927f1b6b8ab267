// The engine driven exactly as a front end drives it, for the benchmark.
//
// Threads: everything here runs on the thread that constructs the object,
// which is the GUI thread of the hand-off. It owns the engine's host (the
// programmer and the window that receives the serial event message) and the
// log model, and between events it sleeps in the hand-off's queue as a
// toolkit's event loop does, waking for the 250 ms status refresh of the
// dialog. On the programmer's timer thread the host appends the dialog's log
// lines for a notification (waiting for the GUI thread to take them), then
// OnProgrammerNotify notes the time and the process CPU of an end.
//
// Shutdown: the host goes first, and with it the programmer, which releases a
// step waiting for this thread, stops the timer and closes the port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "GuiThread.h"
#include "LogTextModel.h"
#include "ProgrammerHost.h"

class CBenchFront {
public:
    CBenchFront();
    virtual ~CBenchFront();

    CBenchFront(const CBenchFront&) = delete;
    CBenchFront& operator=(const CBenchFront&) = delete;

    CProgrammer& Programmer() { return m_host.Programmer(); }

    bool OpenPort(const std::string& strDevice);
    // The connect command and the connect request, until the prompt has come.
    bool Connect(std::chrono::milliseconds timeout);
    // Runs the event loop for the time, refreshing every 250 ms; onRefresh
    // runs after each refresh and may end the wait early by returning true.
    void Run(std::chrono::milliseconds duration, const std::function<bool()>& onRefresh = {});

    // The last end of an operation, as the notification reported it.
    struct SEnd {
        int nType = 0;               // PROG_NOTIFY_READY or PROG_NOTIFY_ERROR, 0 none yet
        std::int64_t nTimeNs = 0;    // CLOCK_MONOTONIC
        std::int64_t nCpuNs = 0;     // process CPU time then
    };
    SEnd LastEnd() const;
    void ClearEnd();

private:
    void OnRefresh();
    void OnProgrammerNotify(int type);

    CGuiThread m_gui;
    CLogTextModel m_log;
    mutable std::mutex m_endLock;
    SEnd m_end;
    CProgrammerHost m_host;  // after what its listener and its log need: destroyed before them
};

std::int64_t ProcessCpuNs();
