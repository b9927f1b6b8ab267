// quorvane-countdown: the Windows build's timer as the tick-paced engine
// counts on it, for scripts/bench-windows.sh (Wine gives the machinery below
// no board-side tap, so the engine's own count is timed here).
//
//   quorvane-countdown count REPEATS   REPEATS countdowns of 2000 one-ms
//                                      ticks, one line each: "countdown S"
//   quorvane-countdown tick SECONDS    ticks for SECONDS with nothing to do
//   quorvane-countdown wait SECONDS    a timer with nothing due for SECONDS
//
// The last two are for the CPU a waiting engine costs, measured from outside
// (Wine's own process times count in 10 ms steps). Prints "ready" when the
// timer runs, then "done".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DeadlineTimer.h"
#include "PeriodSchedule.h"

namespace {

constexpr int COUNTDOWN_STEPS = 2000;

using Clock = CDeadlineTimer::Clock;
using TimePoint = CDeadlineTimer::TimePoint;

int Count(int nRepeats)
{
    CPeriodSchedule schedule(std::chrono::milliseconds(1));
    std::mutex mutex;
    std::condition_variable done;
    std::vector<TimePoint> ends;
    int nTicks = 0;
    CDeadlineTimer timer;
    const TimePoint start = Clock::now();
    schedule.Restart(start);
    const bool bStarted = timer.Start(
        [&](TimePoint now, bool) {
            if (now < schedule.Due())
                return schedule.Due();
            if (++nTicks % COUNTDOWN_STEPS == 0) {
                std::lock_guard lock(mutex);
                ends.push_back(now);
                done.notify_one();
            }
            return schedule.Next(now, Clock::now());
        },
        schedule.Due());
    if (!bStarted)
        return 1;
    std::puts("ready");
    std::unique_lock lock(mutex);
    const bool bAll = done.wait_for(lock, std::chrono::seconds(3 * nRepeats + 10),
                                    [&] { return static_cast<int>(ends.size()) >= nRepeats; });
    lock.unlock();
    timer.Stop();
    TimePoint from = start;
    for (const TimePoint& end : ends) {
        std::printf("countdown %.6f\n", std::chrono::duration<double>(end - from).count());
        from = end;
    }
    std::puts("done");
    return bAll ? 0 : 1;
}

int Wait(int nSeconds, bool bTick)
{
    CPeriodSchedule schedule(std::chrono::milliseconds(1));
    CDeadlineTimer timer;
    schedule.Restart(Clock::now());
    const bool bStarted = timer.Start(
        [&](TimePoint now, bool) {
            if (now < schedule.Due())
                return schedule.Due();
            return schedule.Next(now, Clock::now());
        },
        bTick ? schedule.Due() : CDeadlineTimer::NEVER);
    if (!bStarted)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    timer.Stop();
    std::puts("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: quorvane-countdown count REPEATS | tick SECONDS | wait SECONDS\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "count") == 0)
        return Count(n);
    if (std::strcmp(argv[1], "tick") == 0 || std::strcmp(argv[1], "wait") == 0)
        return Wait(n, std::strcmp(argv[1], "tick") == 0);
    std::fprintf(stderr, "quorvane-countdown: unknown mode %s\n", argv[1]);
    return 2;
}
