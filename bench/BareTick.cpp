/*
 * Measures what a thread costs that only wakes once per millisecond. Start notes the start time
 * before it launches the loop, which counts its deadlines from it. Sample reads the running
 * thread's clock from outside; the loop stores its final totals itself, and Stop reads them only
 * after the join, so they need no lock.
 */
#include "BareTick.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

namespace {

constexpr long long NS_PER_MS = 1000000LL;
constexpr long long NS_PER_S = 1000000000LL;

long long Now(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

}  // namespace

CBareTick::~CBareTick()
{
    std::int64_t nCpu = 0;
    std::int64_t nWall = 0;
    Stop(nCpu, nWall);
}

void CBareTick::Start()
{
    m_bStop = false;
    m_nStartNs = Now(CLOCK_MONOTONIC);
    m_thread = std::thread([this] { Loop(); });
}

bool CBareTick::Sample(std::int64_t& nCpuNs, std::int64_t& nWallNs) const
{
    clockid_t clock;
    if (!m_thread.joinable() || pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0)
        return false;
    nCpuNs = Now(clock);
    nWallNs = Now(CLOCK_MONOTONIC) - m_nStartNs;
    return true;
}

void CBareTick::Stop(std::int64_t& nCpuNs, std::int64_t& nWallNs)
{
    // A second Stop, or the destructor after one, skips the join and gives the stored totals
    // again.
    if (m_thread.joinable()) {
        m_bStop = true;
        m_thread.join();
    }
    nCpuNs = m_nCpuNs;
    nWallNs = m_nWallNs;
}

void CBareTick::Loop()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    long long nDeadline = m_nStartNs;
    while (!m_bStop.load(std::memory_order_relaxed)) {
        // Counted from the previous deadline and not from the present time, so a late wake-up does
        // not shift the later ones.
        nDeadline += NS_PER_MS;
        const timespec ts{static_cast<time_t>(nDeadline / NS_PER_S), static_cast<long>(nDeadline % NS_PER_S)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
    m_nCpuNs = Now(CLOCK_THREAD_CPUTIME_ID);
    m_nWallNs = Now(CLOCK_MONOTONIC) - m_nStartNs;
}
