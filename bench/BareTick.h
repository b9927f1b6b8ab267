// The yardstick for the engine's idle cost: a bare thread that does nothing
// but sleep to a 1 ms absolute deadline, with the same timer slack as the
// engine's tick thread. Start and Stop run on one thread; Stop joins the loop
// and gives its own CPU time and the wall time it ran.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class CBareTick {
public:
    CBareTick() = default;
    virtual ~CBareTick();

    CBareTick(const CBareTick&) = delete;
    CBareTick& operator=(const CBareTick&) = delete;

    void Start();
    // The loop's CPU and wall time so far, from the starting thread.
    bool Sample(std::int64_t& nCpuNs, std::int64_t& nWallNs) const;
    void Stop(std::int64_t& nCpuNs, std::int64_t& nWallNs);

private:
    void Loop();

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::int64_t m_nCpuNs = 0;
    std::int64_t m_nWallNs = 0;
    std::int64_t m_nStartNs = 0;
};
