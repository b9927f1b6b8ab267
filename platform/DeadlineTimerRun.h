// Between the deadline timer's system-free part (DeadlineTimer.cpp: starting,
// waking and stopping its thread) and the one file per system that sleeps
// (DeadlineTimer<System>.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "DeadlineTimer.h"

// What the thread shares with the object: it outlives the object when the
// timer is stopped from its own callback.
struct CDeadlineTimerRun {
    CDeadlineTimer::Callback m_callback;
    CDeadlineTimer::TimePoint m_first{};
    std::atomic<bool> m_bWakePending{false};
    std::atomic<bool> m_bStop{false};

    virtual ~CDeadlineTimerRun() = default;
    // Ends a sleep of Loop at once, also one that has not begun yet (any thread).
    virtual void Nudge() = 0;
    // The thread: calls the callback as its deadlines fall due or on a wake,
    // until m_bStop.
    void Loop();

protected:
    // On the thread, before its first look and after its last.
    virtual void Begin() {}
    virtual void End() {}
    // Taken before each look at the stop and the wake, and given to the
    // sleep that follows: a Nudge after it must end that sleep.
    virtual std::uint32_t Mark() { return 0; }
    // Until the deadline (NEVER: no time limit) or a Nudge since the mark;
    // returning early is harmless, the loop looks again.
    virtual void Sleep(CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint now, std::uint32_t nMark) = 0;
};

// The system's run, or null when the system gives it no timer.
std::shared_ptr<CDeadlineTimerRun> MakeDeadlineTimerRun();
