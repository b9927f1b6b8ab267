// The deadline timer on Linux: one thread that sleeps on a futex word until
// an absolute time on the monotonic clock (steady_clock is CLOCK_MONOTONIC in
// libstdc++ and libc++ on Linux), or until Wake or Stop changes the word.
#include "DeadlineTimer.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "FutexWait.h"

namespace {

// What the thread shares with the object: it outlives the object when the
// timer is stopped from its own callback.
struct CTimerState {
    CDeadlineTimer::Callback m_callback;
    CDeadlineTimer::TimePoint m_first{};
    // Changes with every wake request and with the stop, which ends a sleep on it.
    std::atomic<std::uint32_t> m_nWord{0};
    std::atomic<bool> m_bWakePending{false};
    std::atomic<bool> m_bStop{false};

    std::uint32_t* Word() { return reinterpret_cast<std::uint32_t*>(&m_nWord); }
    void Nudge()
    {
        m_nWord.fetch_add(1);
        qv_futex_wake_one(Word());
    }
};

timespec ToTimespec(CDeadlineTimer::TimePoint t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

void Run(const std::shared_ptr<CTimerState>& pState)
{
    // The default 50 us of slack would make a 1 ms period visibly uneven.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    CTimerState& state = *pState;
    CDeadlineTimer::TimePoint deadline = state.m_first;
    for (;;) {
        // Read before the looks below: a wake or stop after them changes it,
        // and the sleep on the old value then returns at once.
        const std::uint32_t nSeen = state.m_nWord.load();
        if (state.m_bStop.load())
            return;
        const bool bWoken = state.m_bWakePending.exchange(false);
        const CDeadlineTimer::TimePoint now = CDeadlineTimer::Clock::now();
        if (bWoken || now >= deadline) {
            deadline = state.m_callback(now, bWoken);
            continue;
        }
        if (deadline == CDeadlineTimer::NEVER) {
            qv_futex_wait_until(state.Word(), nSeen, nullptr);
        } else {
            const timespec ts = ToTimespec(deadline);
            qv_futex_wait_until(state.Word(), nSeen, &ts);
        }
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
    pthread_setname_np(impl.m_thread.native_handle(), "qv-timer");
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
