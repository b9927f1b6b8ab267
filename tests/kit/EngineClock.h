// The engine's driver run by hand on a clock of the test's own, with its timer
// stopped, as the deadline timer would run it: a call once the deadline the
// driver asked for has come, or when the engine has asked to be woken (a
// command, a burst read, the port's hook). Time moves only when the test says
// so; a pause inside a step takes none of it.
//
// For the reply-driven pace (SetReplyDriven(true) before the first Tick); the
// tick-paced engine is stepped by Step() itself. One thread: the test's.
#pragma once

#include <chrono>
#include <cstdint>

#include "ProgrammerProbe.h"

class CEngineClock {
public:
    using TimePoint = CDeadlineTimer::TimePoint;

    explicit CEngineClock(CProgrammer& prog)
        : m_prog(prog), m_tNow(CDeadlineTimer::Clock::now()), m_tDue(m_tNow),
          m_nWakesSeen(CProgrammerProbe::WakeRequests(prog))
    {
    }
    virtual ~CEngineClock() = default;

    // The clock moves on by nMs milliseconds, one at a time, and the driver is
    // called at each of them where it is due or woken.
    void Tick(int nMs = 1)
    {
        for (int i = 0; i < nMs; ++i) {
            m_tNow += std::chrono::milliseconds(1);
            RunDue();
        }
    }
    // A call at this very moment, as a wake brings it (a needless one too).
    void Wake() { Call(true); }

    TimePoint Now() const { return m_tNow; }
    TimePoint Due() const { return m_tDue; }
    std::uint64_t Calls() const { return m_nCalls; }

private:
    void RunDue()
    {
        // A call may ask for the next at once (more input to read), or be
        // woken while it runs: those follow at the same moment.
        for (int n = 0; n < 8; ++n) {
            const bool bWoken = CProgrammerProbe::WakeRequests(m_prog) != m_nWakesSeen;
            if (!bWoken && m_tNow < m_tDue)
                return;
            Call(bWoken);
        }
    }
    void Call(bool bWoken)
    {
        m_nWakesSeen = CProgrammerProbe::WakeRequests(m_prog);
        m_tDue = CProgrammerProbe::RunDriver(m_prog, m_tNow, bWoken);
        ++m_nCalls;
    }

    CProgrammer& m_prog;
    TimePoint m_tNow;
    TimePoint m_tDue;
    unsigned m_nWakesSeen;
    std::uint64_t m_nCalls = 0;
};
