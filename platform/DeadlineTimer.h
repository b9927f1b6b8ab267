// The deadline timer: "wake me at this deadline, or when woken". A thread of
// its own calls the callback when the deadline the callback last returned
// falls due, or as soon as possible after Wake; the callback returns the next
// deadline, or NEVER. The engine's two paces both run on it: a step every
// millisecond (the callback returns the next tick of its schedule each time,
// see PeriodSchedule.h), or a step only when something is due.
//
// Clock: CDeadlineTimer::Clock (std::chrono::steady_clock) for the deadlines
// and for the `now` given to the callback.
//
// Calls:
//   Start(callback, first)  (any thread) starts the thread; the first call
//       comes at `first` (NEVER: at the first Wake). False, with nothing
//       running, when the thread cannot be started or the timer runs already.
//   Wake()  (any thread) asks for a call as soon as possible: a sleep ends at
//       once; during a call, the next follows it at once. A wake is never
//       lost, and wakes that come before their call has begun make one call.
//       Before Start and after Stop it does nothing.
//   Stop()  (any thread) returns once a running call has finished; no call
//       begins after it. From inside the callback it returns at once, no call
//       follows, and the thread ends when the callback returns.
//   The destructor stops; not from the timer's own thread.
// The callback runs on the timer's thread, one call at a time, never nested.
// It gets the time the call began and whether a Wake came since the previous
// call began; what it returns replaces the deadline. A deadline at or before
// `now` asks for the next call at once.
//
// What a back-end must do (one file per system, DeadlineTimer<System>.cpp,
// holding CImpl and the members below):
//   - Sleep until the deadline, Wake or Stop, and nothing else: no wake-up
//     of its own while nothing is due, however far the deadline (NEVER:
//     until Wake or Stop).
//   - Never call before the deadline as Clock reads it, and call within
//     about a millisecond after it as a rule: the tick-paced engine wants a
//     call every millisecond. A call late now and then is made up by the
//     callers, who count by the clock, not by the calls.
//   - Let Wake and Stop cut a sleep short at once, from any thread, without
//     polling: a wake that comes between the last look at it and the sleep
//     must still end that sleep.
//   - Hold no system-wide timer setting while it sleeps (on Windows a
//     high-resolution waitable timer rather than timeBeginPeriod), so that a
//     far deadline costs the machine nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class CDeadlineTimer {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static constexpr TimePoint NEVER = TimePoint::max();
    using Callback = std::function<TimePoint(TimePoint now, bool bWoken)>;

    CDeadlineTimer();
    virtual ~CDeadlineTimer();

    CDeadlineTimer(const CDeadlineTimer&) = delete;
    CDeadlineTimer& operator=(const CDeadlineTimer&) = delete;

    bool Start(Callback callback, TimePoint first);
    void Wake();
    void Stop();
    bool IsRunning() const;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
