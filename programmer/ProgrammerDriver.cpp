// The driver of steps: the one caller of Step, on the deadline timer's thread,
// in either of the two paces.
//
// Tick-paced (the default, as the original panel tool): a step every
// millisecond on an absolute schedule (PeriodSchedule.h), whatever is due or
// not; a wake asks nothing of it.
//
// Reply-driven: the thread sleeps until something is due or it is woken (a
// burst read, a command taken, the device gone, direct input), and then does
// what the millisecond steps would have done by then:
//   - The counts the rules keep in steps (the reply countdown, the silence
//     and progress limits) are milliseconds of the clock. A call that comes
//     n whole milliseconds after the last counted one stands for n ticks: the
//     n - 1 in between did nothing but count (nothing had changed, or the
//     change would have woken the thread sooner), and are counted here, never
//     to a count's end; the n-th is the step, which counts one and acts. A
//     call within the same millisecond makes an extra step, which counts
//     nothing.
//   - Steps follow back to back while the last one moved the machine or
//     wrote to the board (the next line goes out at once; a prompt request
//     repeats after its pause). A step that did neither leaves the machine
//     waiting, and it sleeps until the earliest count runs out: with the same
//     inputs every later step would do the same nothing.
//   - A step held up for more than a millisecond (a pause, a slow write) has
//     its time counted by no count, as the ticks lose ticks then: a pause is
//     the end of a wait of its own, during which the engine does nothing else.
// The states know nothing of this: they are stepped as the ticks step them.
#include <algorithm>

#include "Programmer.h"

namespace {

using namespace std::chrono_literals;

// More steps than any chain of states makes at once; a machine still moving
// after them is stepped again on the next millisecond, as the ticks would.
constexpr int MAX_STEPS_A_CALL = 16;

}  // namespace

void CProgrammer::SetReplyDriven(bool bOn)
{
    m_bReplyDriven = bOn;
    // The driver takes up the new pace at once.
    WakeEngine();
}

void CProgrammer::WakeEngine()
{
    ++m_nWakeRequests;
    m_timer.Wake();
}

void CProgrammer::OnSerialWake(bool bInput)
{
    if (bInput)
        m_bInputArrived = true;
    WakeEngine();
}

CDeadlineTimer::TimePoint CProgrammer::DriverNow() const
{
    return m_bClockFrozen ? m_tFrozenNow : CDeadlineTimer::Clock::now();
}

void CProgrammer::OnTimerTick(unsigned, unsigned, std::uintptr_t dwUser, std::uintptr_t, std::uintptr_t)
{
    if (g_bClosing == 1)
        return;
    if (dwUser == 0)
        return;
    reinterpret_cast<CProgrammer*>(dwUser)->Step();
}

CDeadlineTimer::TimePoint CProgrammer::OnTimerCall(TimePoint now, bool /*bWoken*/)
{
    ++m_nDriverCalls;
    const bool bDeadlines = m_bReplyDriven.load();
    if (bDeadlines != m_bDeadlinePace) {
        // Each pace counts from the moment it is taken up.
        m_bDeadlinePace = bDeadlines;
        m_ticks.Restart(now);
        m_tCounted = now;
        UpdateDirectRead();
    }
    return m_bDeadlinePace ? RunDeadlines(now) : RunTicks(now);
}

CDeadlineTimer::TimePoint CProgrammer::RunTicks(TimePoint now)
{
    // A wake asks nothing of the ticks: the next one comes on its schedule.
    if (now < m_ticks.Due())
        return m_ticks.Due();
    ++m_nStepsRun;
    OnTimerTick(0, 0, reinterpret_cast<std::uintptr_t>(this), 0, 0);
    return m_ticks.Next(now, DriverNow());
}

CDeadlineTimer::TimePoint CProgrammer::RunDeadlines(TimePoint now)
{
    if (g_bClosing == 1) {
        UpdateDirectRead();
        return CDeadlineTimer::NEVER;
    }
    bool bMoreInput = false;
    if (m_bInputArrived.exchange(false))
        bMoreInput = ReadDirect();

    const auto nElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_tCounted).count();
    const int nMs = nElapsed > 0 ? static_cast<int>(std::min<long long>(nElapsed, 1 << 30)) : 0;
    m_tCounted += std::chrono::milliseconds(nMs);
    if (nMs > 0)
        AdvanceIdleSteps(nMs - 1);

    bool bCounted = nMs > 0;
    bool bSettled = false;
    // No step once the front is closing, not even the next of this call.
    for (int n = 0; n < MAX_STEPS_A_CALL && !bSettled && g_bClosing != 1; ++n) {
        const int eBefore = m_eState;
        const unsigned nWrites = m_nWrites;
        const TimePoint tStart = DriverNow();
        ++m_nStepsRun;
        Step(!bCounted);
        bCounted = false;
        const TimePoint tEnd = DriverNow();
        if (tEnd - tStart > 1ms)
            m_tCounted = std::max(m_tCounted, tEnd);
        bSettled = m_eState == eBefore && m_nWrites == nWrites;
    }
    UpdateDirectRead();
    if (bMoreInput) {
        // The reads of one call are bounded; the rest is read by the next, at once.
        m_bInputArrived = true;
        return now;
    }
    if (!bSettled)
        return m_tCounted + 1ms;
    return NextDue();
}

void CProgrammer::AdvanceIdleSteps(int nSteps)
{
    if (nSteps <= 0)
        return;
    // Each tick in between counted one and found nothing to do; none of them
    // ended a count, as the call would have come at that end.
    const int eState = m_eState;
    if (ProgCountsDown(eState) && m_nTimeoutTicks > 0)
        m_nTimeoutTicks = std::max(1, m_nTimeoutTicks - nSteps);
    // The limits count in a wait already entered; the entry restarts them.
    if (eState == m_eLastStepState && IsBoundedWait(eState)) {
        m_nSilenceTicks = std::max(1, m_nSilenceTicks - nSteps);
        m_nProgressTicks = std::max(1, m_nProgressTicks - nSteps);
    }
}

CDeadlineTimer::TimePoint CProgrammer::NextDue() const
{
    // Where a count runs out its step acts; nothing else is due until an
    // input changes, and every input wakes the thread.
    const int eState = m_eState;
    if (!ProgIsState(eState))
        return CDeadlineTimer::NEVER;
    int nSteps = -1;
    if (ProgCountsDown(eState) && m_nTimeoutTicks > 0)
        nSteps = m_nTimeoutTicks;
    if (IsBoundedWait(eState)) {
        const int nLimit = std::max(1, std::min(m_nSilenceTicks, m_nProgressTicks));
        nSteps = nSteps < 0 ? nLimit : std::min(nSteps, nLimit);
    }
    if (nSteps < 0)
        return CDeadlineTimer::NEVER;
    return m_tCounted + std::chrono::milliseconds(nSteps);
}

void CProgrammer::UpdateDirectRead()
{
    // Only a quiet transfer, whose replies nobody else needs to see and whose
    // echo nobody waits for, is read on this thread.
    const bool bOn = m_bDeadlinePace && g_bClosing != 1 && m_bQuietRx && ProgInTransfer(m_eState);
    if (bOn == m_bDirectRead)
        return;
    m_bDirectRead = bOn;
    m_serial.SetDirectRead(bOn);
}
