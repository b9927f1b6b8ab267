#include "GuiThread.h"

#include <algorithm>

struct CGuiThread::Entry {
    std::function<void()> fn;
    bool bSend = false;
    bool bDone = false;      // the call has run
    bool bReleased = false;  // dropped by Shutdown: the sender may go, the call never runs
};

CGuiThread::CGuiThread() : m_guiThread(std::this_thread::get_id()) {}

CGuiThread::~CGuiThread()
{
    Shutdown();
    // Released senders still have to take the mutex once to leave Send.
    std::unique_lock lock(m_mutex);
    m_cvDone.wait(lock, [this] { return m_nSenders == 0; });
}

void CGuiThread::BindToCurrentThread()
{
    std::lock_guard lock(m_mutex);
    m_guiThread = std::this_thread::get_id();
}

bool CGuiThread::IsGuiThread() const
{
    std::lock_guard lock(m_mutex);
    return m_guiThread == std::this_thread::get_id();
}

void CGuiThread::Post(std::function<void()> fn)
{
    std::function<void()> wakeup;
    {
        std::lock_guard lock(m_mutex);
        if (m_bShutDown || !fn)
            return;
        auto entry = std::make_shared<Entry>();
        entry->fn = std::move(fn);
        m_queue.push_back(std::move(entry));
        wakeup = m_wakeup;
    }
    m_cvQueued.notify_all();
    // Outside the lock: the toolkit's wake-up may take locks of its own.
    if (wakeup)
        wakeup();
}

bool CGuiThread::Send(const std::function<void()>& fn)
{
    std::function<void()> wakeup;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        if (m_bShutDown)
            return false;
        if (m_guiThread != std::this_thread::get_id()) {
            entry = std::make_shared<Entry>();
            entry->bSend = true;
            // The sender waits until the call ran or was dropped, and a dropped
            // entry never runs, so a reference to its function is enough.
            entry->fn = [&fn] { if (fn) fn(); };
            m_queue.push_back(entry);
            ++m_nSenders;
            wakeup = m_wakeup;
        }
    }
    if (!entry) {
        if (fn)
            fn();
        return true;
    }
    m_cvQueued.notify_all();
    if (wakeup)
        wakeup();

    std::unique_lock lock(m_mutex);
    m_cvDone.wait(lock, [&] { return entry->bDone || entry->bReleased; });
    bool bRan = entry->bDone;
    --m_nSenders;
    // Notified under the lock: once it is released the destructor may run, and
    // this thread must not touch the object after that.
    m_cvDone.notify_all();
    return bRan;
}

bool CGuiThread::TakeOne(std::unique_lock<std::mutex>& lock)
{
    if (m_bShutDown || m_queue.empty())
        return false;
    std::shared_ptr<Entry> entry = std::move(m_queue.front());
    m_queue.pop_front();
    std::function<void()> fn = std::move(entry->fn);
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
    if (entry->bSend) {
        entry->bDone = true;
        m_cvDone.notify_all();
    }
    return true;
}

bool CGuiThread::PumpOne()
{
    std::unique_lock lock(m_mutex);
    return TakeOne(lock);
}

void CGuiThread::PumpAll()
{
    while (PumpOne()) {
    }
}

bool CGuiThread::PumpBatch(std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::unique_lock lock(m_mutex);
    // A call that queues another (a serial message whose delivery lets the
    // listener post the next) must not keep the batch going for ever.
    for (std::size_t nLeft = m_queue.size(); nLeft > 0 && TakeOne(lock); --nLeft) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return m_bShutDown || m_queue.empty();
}

void CGuiThread::PumpFor(std::chrono::milliseconds duration)
{
    auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_bShutDown)
            return;
        if (!m_queue.empty()) {
            TakeOne(lock);
            continue;
        }
        if (m_cvQueued.wait_until(lock, deadline) == std::cv_status::timeout && m_queue.empty())
            return;
    }
}

bool CGuiThread::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds slice)
{
    // done() may turn true through another thread without anything being
    // queued, so the wait is sliced and done() looked at again.
    const auto PUMP_SLICE = std::max(slice, std::chrono::milliseconds(1));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        std::unique_lock lock(m_mutex);
        if (m_bShutDown)
            break;
        if (TakeOne(lock))
            continue;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        m_cvQueued.wait_until(lock, std::min(deadline, now + PUMP_SLICE));
    }
    return done();
}

void CGuiThread::Shutdown()
{
    std::deque<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_bShutDown = true;
        dropped.swap(m_queue);
        for (auto& entry : dropped)
            entry->bReleased = true;
        m_wakeup = nullptr;
    }
    m_cvDone.notify_all();
    m_cvQueued.notify_all();
    // Posted functions are destroyed here, outside the lock: their captures
    // may own objects whose destructors post.
}

bool CGuiThread::IsShutDown() const
{
    std::lock_guard lock(m_mutex);
    return m_bShutDown;
}

void CGuiThread::SetWakeup(std::function<void()> wakeup)
{
    std::lock_guard lock(m_mutex);
    m_wakeup = std::move(wakeup);
}
