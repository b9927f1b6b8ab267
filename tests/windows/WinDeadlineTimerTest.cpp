// The deadline timer's Windows back-end: the waitable timer and the event
// behind "wake me at this deadline, or when woken", and a 1 ms schedule kept
// on it. Built twice: with the high-resolution timer, and with the plain one
// and timeBeginPeriod that older systems get.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DeadlineTimer.h"
#include "PeriodSchedule.h"

using namespace std::chrono_literals;
using Clock = CDeadlineTimer::Clock;
using TimePoint = CDeadlineTimer::TimePoint;

namespace {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 5000ms)
{
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The times of the calls, and whether two ever overlapped.
struct SCalls {
    std::mutex mutex;
    std::vector<TimePoint> at;
    std::vector<bool> woken;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    void Enter(TimePoint now, bool bWoken)
    {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::lock_guard lock(mutex);
        at.push_back(now);
        woken.push_back(bWoken);
    }
    void Leave() { inside.fetch_sub(1); }
    int Count()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(at.size());
    }
};

}  // namespace

TEST(WinDeadlineTimer, CallsAtEachDeadlineNeverBeforeAndNoneAfterNever)
{
    SCalls calls;
    std::vector<TimePoint> asked;
    CDeadlineTimer timer;
    // Deadlines near and far, and one below a millisecond.
    const std::chrono::microseconds gaps[] = {30ms, 1ms, 300us, 7ms, 40ms};
    asked.push_back(Clock::now() + gaps[0]);
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool bWoken) {
            calls.Enter(now, bWoken);
            calls.Leave();
            const std::size_t n = asked.size();
            if (n == std::size(gaps))
                return CDeadlineTimer::NEVER;
            asked.push_back(now + gaps[n]);
            return asked.back();
        },
        asked[0]));
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == static_cast<int>(std::size(gaps)); }));
    std::this_thread::sleep_for(100ms);
    timer.Stop();
    std::lock_guard lock(calls.mutex);
    ASSERT_EQ(std::size(gaps), calls.at.size()) << "no call after NEVER";
    for (std::size_t i = 0; i < calls.at.size(); ++i) {
        EXPECT_GE(calls.at[i], asked[i]) << "call " << i << " came early";
        // Wine's waits come some 0.8 ms late, now and then a few ms; the
        // bound leaves room for a loaded machine (the benchmark measures).
        EXPECT_LT(calls.at[i], asked[i] + 50ms)
            << "call " << i << " came "
            << std::chrono::duration<double, std::milli>(calls.at[i] - asked[i]).count() << " ms late";
        EXPECT_FALSE(calls.woken[i]);
    }
}

TEST(WinDeadlineTimer, WakeCutsAnySleepShortAndWakesDuringACallMakeOne)
{
    SCalls calls;
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    CDeadlineTimer timer;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool bWoken) {
            calls.Enter(now, bWoken);
            if (hold.exchange(false)) {
                holding = true;
                std::this_thread::sleep_for(100ms);
                holding = false;
            }
            calls.Leave();
            return now + 10s;
        },
        CDeadlineTimer::NEVER));
    // Nothing is due: no call until the wake.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(0, calls.Count());
    TimePoint sent = Clock::now();
    timer.Wake();
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == 1; }));
    {
        std::lock_guard lock(calls.mutex);
        EXPECT_TRUE(calls.woken[0]);
        EXPECT_LT(calls.at[0] - sent, 50ms);
    }
    // A far deadline is cut short just the same.
    hold = true;
    sent = Clock::now();
    timer.Wake();
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    EXPECT_LT(Clock::now() - sent, 50ms);
    for (int i = 0; i < 5; ++i)
        timer.Wake();
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(3, calls.Count()) << "five wakes during a call make one call after it";

    // From another thread at any moment, none lost.
    for (int i = 0; i < 1000; ++i) {
        const TimePoint asked = Clock::now();
        timer.Wake();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(calls.mutex);
            return calls.at.back() >= asked;
        }, 2000ms)) << "wake " << i << " lost";
    }
    EXPECT_FALSE(calls.overlapped);
    const TimePoint stop = Clock::now();
    timer.Stop();
    EXPECT_LT(Clock::now() - stop, 50ms);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(WinDeadlineTimer, StopWaitsForTheCallFromOutsideAndEndsItFromInside)
{
    std::atomic<int> nCalls{0};
    std::atomic<bool> inCall{false};
    CDeadlineTimer timer;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool) {
            inCall = true;
            std::this_thread::sleep_for(50ms);
            ++nCalls;
            inCall = false;
            return now + 1ms;
        },
        Clock::now()));
    ASSERT_TRUE(WaitFor([&] { return inCall.load(); }));
    timer.Stop();
    EXPECT_FALSE(inCall.load()) << "Stop returned during a call";
    const int nAfterStop = nCalls;
    timer.Wake();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(nAfterStop, nCalls.load());

    nCalls = 0;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool) {
            if (++nCalls == 3)
                timer.Stop();
            return now + 1ms;
        },
        Clock::now()));
    EXPECT_FALSE(timer.Start([](TimePoint, bool) { return CDeadlineTimer::NEVER; }, Clock::now()));
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(3, nCalls.load());
}

// The tick-paced engine's schedule: 2000 ticks keep to the clock, also when
// the timer's thread is held up now and then (suspended, as a busy machine
// holds it), since the ticks a late wake-up cost follow at once.
TEST(WinDeadlineTimer, ThousandsOfMillisecondTicksKeepToTheClock)
{
    CPeriodSchedule schedule(1ms);
    std::atomic<int> nTicks{0};
    std::atomic<HANDLE> hThread{nullptr};
    SCalls calls;
    CDeadlineTimer timer;
    const TimePoint start = Clock::now();
    schedule.Restart(start);
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool) {
            if (now < schedule.Due())
                return schedule.Due();
            if (!hThread.load()) {
                HANDLE h = nullptr;
                DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h,
                                THREAD_SUSPEND_RESUME, FALSE, 0);
                hThread = h;
            }
            calls.Enter(now, false);
            calls.Leave();
            ++nTicks;
            return schedule.Next(now, Clock::now());
        },
        schedule.Due()));
    ASSERT_TRUE(WaitFor([&] { return hThread.load() != nullptr; }));
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        SuspendThread(hThread.load());
        std::this_thread::sleep_for(5ms);
        ResumeThread(hThread.load());
    }
    ASSERT_TRUE(WaitFor([&] { return nTicks.load() >= 2000; }));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    timer.Stop();
    CloseHandle(hThread.load());
    // Loose: the machine's load is not under test, the schedule is (the
    // benchmark measures the 2.000 s).
    EXPECT_GT(elapsed, 1990ms);
    EXPECT_LT(elapsed, 2500ms) << "late ticks were not made up";
    EXPECT_FALSE(calls.overlapped);
}
