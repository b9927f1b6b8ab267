// The deadline timer's object: the thread's start, wake and stop, the same on
// every system; the sleeping is the system's (DeadlineTimerRun.h).
#include "DeadlineTimer.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "DeadlineTimerRun.h"

struct CDeadlineTimer::CImpl {
    // Guards the two members; never held while a thread is joined, so a
    // callback that wakes or stops its own timer cannot deadlock a Stop.
    mutable std::mutex m_mutex;
    std::shared_ptr<CDeadlineTimerRun> m_pRun;  // null: not running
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

void CDeadlineTimerRun::Loop()
{
    Begin();
    CDeadlineTimer::TimePoint deadline = m_first;
    for (;;) {
        const std::uint32_t nMark = Mark();
        if (m_bStop.load())
            break;
        const bool bWoken = m_bWakePending.exchange(false);
        const CDeadlineTimer::TimePoint now = CDeadlineTimer::Clock::now();
        if (bWoken || now >= deadline) {
            deadline = m_callback(now, bWoken);
            continue;
        }
        Sleep(deadline, now, nMark);
    }
    End();
}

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
        if (impl.m_pRun)
            return false;
        previous = std::move(impl.m_thread);
    }
    Reap(previous);
    std::shared_ptr<CDeadlineTimerRun> pRun = MakeDeadlineTimerRun();
    if (!pRun)
        return false;
    pRun->m_callback = std::move(callback);
    pRun->m_first = first;
    std::lock_guard lock(impl.m_mutex);
    if (impl.m_pRun)
        return false;
    try {
        impl.m_thread = std::thread([pRun] { pRun->Loop(); });
    } catch (const std::system_error&) {
        // std::thread reports no other way.
        return false;
    }
    impl.m_pRun = std::move(pRun);
    return true;
}

void CDeadlineTimer::Wake()
{
    std::shared_ptr<CDeadlineTimerRun> pRun;
    {
        std::lock_guard lock(m_pImpl->m_mutex);
        pRun = m_pImpl->m_pRun;
    }
    // One pending request stands for every one made before its call begins.
    if (pRun && !pRun->m_bWakePending.exchange(true))
        pRun->Nudge();
}

void CDeadlineTimer::Stop()
{
    CImpl& impl = *m_pImpl;
    std::shared_ptr<CDeadlineTimerRun> pRun;
    std::thread thread;
    {
        std::lock_guard lock(impl.m_mutex);
        pRun = std::move(impl.m_pRun);
        thread = std::move(impl.m_thread);
    }
    if (pRun) {
        pRun->m_bStop.store(true);
        pRun->Nudge();
    }
    Reap(thread);
}

bool CDeadlineTimer::IsRunning() const
{
    std::lock_guard lock(m_pImpl->m_mutex);
    return m_pImpl->m_pRun != nullptr;
}
