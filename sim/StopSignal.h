// A stop request that interrupts the simulator's pauses. Request and
// IsRequested run on any thread; the sleeps run on the simulator's thread and
// return early, with false, once a stop has been requested.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CStopSignal {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~CStopSignal() = default;

    void Request()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bRequested = true;
        }
        m_cv.notify_all();
    }

    bool IsRequested() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bRequested;
    }

    bool SleepUntil(Clock::time_point tpDeadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_cv.wait_until(lock, tpDeadline, [this] { return m_bRequested; });
    }

    bool SleepFor(std::chrono::milliseconds ms) { return SleepUntil(Clock::now() + ms); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bRequested = false;
};
