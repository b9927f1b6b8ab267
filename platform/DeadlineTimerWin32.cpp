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
#include "DeadlineTimer.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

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

// What the thread shares with the object: it outlives the object when the
// timer is stopped from its own callback.
struct CTimerState {
    CDeadlineTimer::Callback m_callback;
    CDeadlineTimer::TimePoint m_first{};
    CHandle m_hEvent;  // auto-reset: set by Wake and Stop
    CHandle m_hTimer;
    bool m_bHighResolution = false;
    std::atomic<bool> m_bWakePending{false};
    std::atomic<bool> m_bStop{false};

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
    void Nudge() { SetEvent(m_hEvent.Get()); }
};

// timeBeginPeriod(1) held by one thread, given back at the latest when it ends.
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

// Sleeps until the deadline, or until the event is set. A deadline that the
// timer cannot be armed for is waited for by the event's timeout instead.
void SleepUntil(CTimerState& state, CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint now,
                CFineResolution& fine)
{
    if (deadline == CDeadlineTimer::NEVER) {
        fine.Set(false);
        WaitForSingleObject(state.m_hEvent.Get(), INFINITE);
        return;
    }
    const auto left = deadline - now;
    if (!state.m_bHighResolution)
        fine.Set(left < NEAR_DEADLINE);
    // Rounded up: a call comes at the deadline or after it, never before.
    const long long nHundreds = std::chrono::ceil<Hundreds>(left).count();
    LARGE_INTEGER due;
    due.QuadPart = -(nHundreds > 0 ? nHundreds : 1);
    if (SetWaitableTimer(state.m_hTimer.Get(), &due, 0, nullptr, nullptr, FALSE)) {
        const HANDLE handles[] = {state.m_hEvent.Get(), state.m_hTimer.Get()};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    WaitForSingleObject(state.m_hEvent.Get(), ms < INFINITE - 1 ? static_cast<DWORD>(ms) : INFINITE - 1);
}

void Run(const std::shared_ptr<CTimerState>& pState)
{
    CTimerState& state = *pState;
    CFineResolution fine;
    CDeadlineTimer::TimePoint deadline = state.m_first;
    for (;;) {
        if (state.m_bStop.load())
            return;
        const bool bWoken = state.m_bWakePending.exchange(false);
        const CDeadlineTimer::TimePoint now = CDeadlineTimer::Clock::now();
        if (bWoken || now >= deadline) {
            deadline = state.m_callback(now, bWoken);
            continue;
        }
        SleepUntil(state, deadline, now, fine);
    }
}

}  // namespace

struct CDeadlineTimer::CImpl {
    // Guards the two members; never held while a thread is joined, so a
    // callback that wakes or stops its own timer cannot deadlock a Stop.
    mutable std::mutex m_mutex;
    std::shared_ptr<CTimerState> m_pState;  // null: not running
    std::thread m_thread;
};

namespace {

// Joins a thread whose run has been told to stop; from the thread itself it
// is let go, and ends when its callback returns.
void Reap(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

}  // namespace

CDeadlineTimer::CDeadlineTimer() : m_pImpl(std::make_unique<CImpl>()) {}

CDeadlineTimer::~CDeadlineTimer()
{
    Stop();
}

bool CDeadlineTimer::Start(Callback callback, TimePoint first)
{
    if (!callback)
        return false;
    CImpl& impl = *m_pImpl;
    std::thread previous;
    {
        std::lock_guard lock(impl.m_mutex);
        if (impl.m_pState)
            return false;
        previous = std::move(impl.m_thread);
    }
    Reap(previous);
    auto pState = std::make_shared<CTimerState>();
    if (!pState->Open())
        return false;
    pState->m_callback = std::move(callback);
    pState->m_first = first;
    std::lock_guard lock(impl.m_mutex);
    if (impl.m_pState)
        return false;
    try {
        impl.m_thread = std::thread([pState] { Run(pState); });
    } catch (const std::system_error&) {
        // std::thread reports no other way.
        return false;
    }
    impl.m_pState = std::move(pState);
    return true;
}

void CDeadlineTimer::Wake()
{
    std::shared_ptr<CTimerState> pState;
    {
        std::lock_guard lock(m_pImpl->m_mutex);
        pState = m_pImpl->m_pState;
    }
    // One pending request stands for every one made before its call begins.
    if (pState && !pState->m_bWakePending.exchange(true))
        pState->Nudge();
}

void CDeadlineTimer::Stop()
{
    CImpl& impl = *m_pImpl;
    std::shared_ptr<CTimerState> pState;
    std::thread thread;
    {
        std::lock_guard lock(impl.m_mutex);
        pState = std::move(impl.m_pState);
        thread = std::move(impl.m_thread);
    }
    if (pState) {
        pState->m_bStop.store(true);
        pState->Nudge();
    }
    Reap(thread);
}

bool CDeadlineTimer::IsRunning() const
{
    std::lock_guard lock(m_pImpl->m_mutex);
    return m_pImpl->m_pState != nullptr;
}
