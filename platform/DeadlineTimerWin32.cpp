// The deadline timer on Windows: one thread that waits on two objects, a
// one-shot waitable timer armed for the deadline and an auto-reset event that
// Wake and Stop set. An event set between the thread's last look and its wait
// stays set, so that wait returns at once: no wake is lost.
//
// The timer is a high-resolution one where the system has them (Windows 10
// 1803 and later; Wine accepts the flag): it keeps about a millisecond with
// no system-wide setting. Elsewhere a plain waitable timer follows the
// system's timer resolution, 15.6 ms by default, so the thread raises it to
// 1 ms with timeBeginPeriod only while its deadlines are near (a tick-paced
// caller) and gives it back as soon as the next deadline is far or NEVER.
//
// steady_clock is QueryPerformanceCounter here, and a waitable timer's
// absolute time is the wall clock: so the timer is armed relative to now, and
// the thread looks at the clock again when it wakes, so that no call comes
// before its deadline as the clock reads it.
#include "DeadlineTimerRun.h"

#include <windows.h>
#include <mmsystem.h>

#include <memory>

namespace {

// Not in mingw-w64's headers yet.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A test build asks for the plain timer, to run the path of older systems.
#ifdef QV_DEADLINE_TIMER_PLAIN_ONLY
constexpr bool TRY_HIGH_RESOLUTION = false;
#else
constexpr bool TRY_HIGH_RESOLUTION = true;
#endif

// Deadlines nearer than this keep the system's 1 ms resolution (plain timer only).
constexpr auto NEAR_DEADLINE = std::chrono::milliseconds(50);

// A waitable timer's due time counts in 100 ns; a negative one is relative.
using Hundreds = std::chrono::duration<long long, std::ratio<1, 10000000>>;

class CHandle {
public:
    CHandle() = default;
    ~CHandle() { Reset(nullptr); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_h; }
    void Reset(HANDLE h)
    {
        if (m_h)
            CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = nullptr;
};

// timeBeginPeriod(1) held by the timer's thread, given back at the latest when it ends.
class CFineResolution {
public:
    CFineResolution() = default;
    ~CFineResolution() { Set(false); }
    CFineResolution(const CFineResolution&) = delete;
    CFineResolution& operator=(const CFineResolution&) = delete;
    void Set(bool bFine)
    {
        if (bFine == m_bHeld)
            return;
        if (bFine)
            m_bHeld = timeBeginPeriod(1) == TIMERR_NOERROR;
        else {
            timeEndPeriod(1);
            m_bHeld = false;
        }
    }

private:
    bool m_bHeld = false;
};

struct CTimerState : CDeadlineTimerRun {
    CHandle m_hEvent;  // auto-reset: set by Wake and Stop
    CHandle m_hTimer;
    bool m_bHighResolution = false;
    CFineResolution m_fine;  // the timer's thread only

    bool Open()
    {
        m_hEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (TRY_HIGH_RESOLUTION) {
            m_hTimer.Reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                                  TIMER_ALL_ACCESS));
            m_bHighResolution = m_hTimer.Get() != nullptr;
        }
        if (!m_hTimer.Get())
            m_hTimer.Reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
        return m_hEvent.Get() && m_hTimer.Get();
    }
    void Nudge() override { SetEvent(m_hEvent.Get()); }

protected:
    void End() override { m_fine.Set(false); }
    void Sleep(CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint now, std::uint32_t nMark) override;
};

// Until the deadline, or until the event is set (the auto-reset event keeps
// a wake that came since the last look). A deadline that the timer cannot be
// armed for is waited for by the event's timeout instead.
void CTimerState::Sleep(CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint now, std::uint32_t)
{
    if (deadline == CDeadlineTimer::NEVER) {
        m_fine.Set(false);
        WaitForSingleObject(m_hEvent.Get(), INFINITE);
        return;
    }
    const auto left = deadline - now;
    if (!m_bHighResolution)
        m_fine.Set(left < NEAR_DEADLINE);
    // Rounded up: a call comes at the deadline or after it, never before.
    const long long nHundreds = std::chrono::ceil<Hundreds>(left).count();
    LARGE_INTEGER due;
    due.QuadPart = -(nHundreds > 0 ? nHundreds : 1);
    if (SetWaitableTimer(m_hTimer.Get(), &due, 0, nullptr, nullptr, FALSE)) {
        const HANDLE handles[] = {m_hEvent.Get(), m_hTimer.Get()};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    WaitForSingleObject(m_hEvent.Get(), ms < INFINITE - 1 ? static_cast<DWORD>(ms) : INFINITE - 1);
}

}  // namespace

std::shared_ptr<CDeadlineTimerRun> MakeDeadlineTimerRun()
{
    auto pRun = std::make_shared<CTimerState>();
    if (!pRun->Open())
        return nullptr;
    return pRun;
}
