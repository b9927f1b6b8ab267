// The deadline timer on Linux: one thread that sleeps on a futex word until
// an absolute time on the monotonic clock (steady_clock is CLOCK_MONOTONIC in
// libstdc++ and libc++ on Linux), or until Wake or Stop changes the word.
#include "DeadlineTimerRun.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdint>

#include "FutexWait.h"

namespace {

struct CFutexRun : CDeadlineTimerRun {
    // Changes with every wake request and with the stop, which ends a sleep on it.
    std::atomic<std::uint32_t> m_nWord{0};

    std::uint32_t* Word() { return reinterpret_cast<std::uint32_t*>(&m_nWord); }
    void Nudge() override
    {
        m_nWord.fetch_add(1);
        qv_futex_wake_one(Word());
    }

protected:
    void Begin() override;
    std::uint32_t Mark() override { return m_nWord.load(); }
    void Sleep(CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint now, std::uint32_t nMark) override;
};

timespec ToTimespec(CDeadlineTimer::TimePoint t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

void CFutexRun::Begin()
{
    pthread_setname_np(pthread_self(), "qv-timer");
    // The default 50 us of slack would make a 1 ms period visibly uneven.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void CFutexRun::Sleep(CDeadlineTimer::TimePoint deadline, CDeadlineTimer::TimePoint, std::uint32_t nMark)
{
    // A wake or stop since the mark changed the word: the wait returns at once.
    if (deadline == CDeadlineTimer::NEVER) {
        qv_futex_wait_until(Word(), nMark, nullptr);
    } else {
        const timespec ts = ToTimespec(deadline);
        qv_futex_wait_until(Word(), nMark, &ts);
    }
}

}  // namespace

std::shared_ptr<CDeadlineTimerRun> MakeDeadlineTimerRun()
{
    return std::make_shared<CFutexRun>();
}
