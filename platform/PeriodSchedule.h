// The deadlines of a periodic tick on an absolute schedule, for a callback of
// the deadline timer (DeadlineTimer.h) that wants a call every period.
//
//   - A late wake-up does not drift the schedule: the ticks it cost follow at
//     once, back to back (up to maxCatchUp of them), so that a count of ticks
//     keeps to the clock on a busy machine.
//   - Ticks missed while a call ran longer than one period are not replayed
//     in a burst: the next one follows at once and the schedule starts again
//     from there. So does it after a wake-up later than maxCatchUp.
// Pure: the caller gives the times. One thread (the timer's).
#pragma once

#include <chrono>

class CPeriodSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit CPeriodSchedule(Clock::duration period,
                             Clock::duration maxCatchUp = std::chrono::milliseconds(100))
        : m_period(period), m_maxCatchUp(maxCatchUp)
    {
    }
    virtual ~CPeriodSchedule() = default;

    // The first tick one period after `now`.
    void Restart(Clock::time_point now) { m_due = now + m_period; }
    // The tick that is due next.
    Clock::time_point Due() const { return m_due; }
    // After the call of the tick that was due, begun at `start` and ended at
    // `end`: the next tick's deadline.
    Clock::time_point Next(Clock::time_point start, Clock::time_point end)
    {
        m_due += m_period;
        if (end - start > m_period || end - m_due > m_maxCatchUp)
            m_due = end;
        return m_due;
    }

private:
    Clock::duration m_period;
    Clock::duration m_maxCatchUp;
    Clock::time_point m_due{};
};
