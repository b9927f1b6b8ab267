// The deadline timer and the period schedule the tick-paced engine keeps on it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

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

// Runs CDeadlineTimer on real threads and sleeps, and tries CPeriodSchedule both under the timer
// and alone on made-up times. The callback given to Start returns its next deadline, or NEVER,
// while the test thread polls for its effects with WaitFor. SCalls records what the callbacks saw,
// and CTicker joins it to a schedule for a steady tick. What a callback captures is declared
// before the timer, so that it outlives it. A schedule is restarted before Start and belongs to
// the callback while the timer runs.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 5000ms)
{
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        // The condition is tested before the clock, so one that already holds passes without a
        // sleep.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the callbacks saw, in order.
struct SCalls {
    std::mutex mutex;
    std::vector<TimePoint> at;
    std::vector<bool> woken;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    void Note(TimePoint now, bool bWoken)
    {
        // fetch_add returns the count before this call: anything but 0 means another call is still
        // between Note and Leave. The flag is never cleared, so one overlap is enough to fail a
        // test.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // Both vectors grow under one lock, so at[i] and woken[i] belong to the same call when the
        // test thread reads them.
        std::lock_guard lock(mutex);
        at.push_back(now);
        woken.push_back(bWoken);
    }
    // Each callback ends with this; without it the next Note would take the finished call for an
    // overlap.
    void Leave() { inside.fetch_sub(1); }
    // Takes the mutex itself, and the mutex is not recursive: code that already holds it must look
    // at the vectors directly.
    int Count()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(at.size());
    }
};

// A tick every millisecond, as the tick-paced engine keeps it.
struct CTicker {
    SCalls calls;
    CPeriodSchedule schedule{1ms};
    // Index, from 0, of the tick that runs long. -1 matches none, as the index is at least 0 once
    // Note has run.
    std::atomic<int> longCallAt{-1};
    // Not atomic, unlike its neighbours: set it before Start.
    std::chrono::milliseconds longCall{0};

    // The lambda keeps a pointer to this object, so the ticker must outlive the timer's use of it.
    // A second Start with a new lambda goes on with the same counts.
    CDeadlineTimer::Callback Callback()
    {
        return [this](TimePoint now, bool bWoken) {
            // A call that comes before the tick is due, as a wake can make one, gives back the
            // same deadline and counts as no tick.
            if (now < schedule.Due())
                return schedule.Due();
            calls.Note(now, bWoken);
            // Note has already counted this call, hence the minus 1: with longCallAt 3 it is the
            // fourth tick that sleeps.
            if (calls.Count() - 1 == longCallAt)
                std::this_thread::sleep_for(longCall);
            calls.Leave();
            // The clock is read again after the sleep, so that the schedule learns when the call
            // ended and not only when it began.
            return schedule.Next(now, Clock::now());
        };
    }
};

}  // namespace

TEST(DeadlineTimer, CallsAtTheDeadlineAndNeverBefore)
{
    SCalls calls;
    CDeadlineTimer timer;
    const TimePoint first = Clock::now() + 30ms;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool bWoken) {
            calls.Note(now, bWoken);
            calls.Leave();
            // The count includes the present call: the first and second ask for another in 20 ms,
            // the third for none.
            return calls.Count() < 3 ? now + 20ms : CDeadlineTimer::NEVER;
        },
        first));
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == 3; }));
    std::this_thread::sleep_for(100ms);
    timer.Stop();
    // Taken only after Stop: a callback needs this mutex to finish, so a Stop that waits for it
    // while the test holds the lock could hang.
    std::lock_guard lock(calls.mutex);
    ASSERT_EQ(3u, calls.at.size()) << "no call after NEVER";
    EXPECT_GE(calls.at[0], first);
    EXPECT_LT(calls.at[0], first + 15ms);
    for (std::size_t i = 1; i < calls.at.size(); ++i) {
        EXPECT_GE(calls.at[i] - calls.at[i - 1], 20ms);
        EXPECT_LT(calls.at[i] - calls.at[i - 1], 35ms);
        EXPECT_FALSE(calls.woken[i]);
    }
}

// Nothing due: no call at all until a wake, which cuts the sleep short.
TEST(DeadlineTimer, SleepsWithoutCallsUntilWoken)
{
    SCalls calls;
    CDeadlineTimer timer;
    // The first deadline is 10 s away, so a call within the 300 ms below could not come from it.
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool bWoken) {
            calls.Note(now, bWoken);
            calls.Leave();
            return CDeadlineTimer::NEVER;
        },
        Clock::now() + 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(0, calls.Count());
    const TimePoint asked = Clock::now();
    timer.Wake();
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == 1; }));
    {
        std::lock_guard lock(calls.mutex);
        EXPECT_TRUE(calls.woken[0]);
        EXPECT_LT(calls.at[0] - asked, 50ms);
    }
    // A stop with nothing due returns at once.
    const TimePoint stop = Clock::now();
    timer.Stop();
    EXPECT_LT(Clock::now() - stop, 50ms);
    EXPECT_FALSE(timer.IsRunning());
}

// Wakes while a call runs make one call after it; a wake from another thread
// at any moment is followed by a call that begins after it.
TEST(DeadlineTimer, WakesDuringACallMakeOneAndNoneIsLost)
{
    SCalls calls;
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    CDeadlineTimer timer;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool bWoken) {
            calls.Note(now, bWoken);
            // The exchange clears the flag as it reads it, so just one call sleeps.
            if (hold.exchange(false)) {
                holding = true;
                std::this_thread::sleep_for(100ms);
                holding = false;
            }
            calls.Leave();
            return CDeadlineTimer::NEVER;
        },
        CDeadlineTimer::NEVER));
    hold = true;
    timer.Wake();
    // The wakes below must land inside the 100 ms sleep, so the test first sees the call reach it.
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    for (int i = 0; i < 5; ++i)
        timer.Wake();
    ASSERT_TRUE(WaitFor([&] { return calls.Count() == 2; }));
    std::this_thread::sleep_for(50ms);
    // One call for the first wake and one for the five together make 2.
    EXPECT_EQ(2, calls.Count());

    for (int i = 0; i < 2000; ++i) {
        // Read before the wake, so a call with a time at or after it cannot be the previous one.
        // WaitFor may return before that previous callback has left, so some wakes can also meet a
        // call just ending.
        const TimePoint asked = Clock::now();
        timer.Wake();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(calls.mutex);
            return calls.at.back() >= asked;
        }, 2000ms)) << "wake " << i << " lost";
    }
    EXPECT_FALSE(calls.overlapped);
}

TEST(DeadlineTimer, StopWaitsForTheRunningCallAndNoneBeginsAfter)
{
    CTicker ticker;
    ticker.longCallAt = 3;
    ticker.longCall = 100ms;
    CDeadlineTimer timer;
    ticker.schedule.Restart(Clock::now());
    ASSERT_TRUE(timer.Start(ticker.Callback(), ticker.schedule.Due()));
    // The fourth tick is counted before it sleeps, so Stop meets it while it runs.
    ASSERT_TRUE(WaitFor([&] { return ticker.calls.Count() >= 4; }));
    timer.Stop();
    EXPECT_EQ(0, ticker.calls.inside.load());
    const int nCalls = ticker.calls.Count();
    timer.Wake();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(nCalls, ticker.calls.Count());
    // It starts again, once.
    ticker.schedule.Restart(Clock::now());
    // The schedule is the running callback's from here on.
    const TimePoint first = ticker.schedule.Due();
    ASSERT_TRUE(timer.Start(ticker.Callback(), first));
    EXPECT_FALSE(timer.Start(ticker.Callback(), first));
    // The count goes on from the first run and is past longCallAt, so no tick sleeps this time.
    ASSERT_TRUE(WaitFor([&] { return ticker.calls.Count() > nCalls + 5; }));
}

TEST(DeadlineTimer, StopFromItsOwnCallbackEndsIt)
{
    std::atomic<int> nCalls{0};
    CDeadlineTimer timer;
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool) {
            // Here Stop runs on the timer's own thread, which cannot wait for itself. The deadline
            // returned afterwards must not bring a fourth call.
            if (++nCalls == 3)
                timer.Stop();
            return now + 1ms;
        },
        Clock::now()));
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(3, nCalls.load());
}

TEST(DeadlineTimer, TicksEveryMillisecondOnItsSchedule)
{
    CTicker ticker;
    CDeadlineTimer timer;
    const TimePoint start = Clock::now();
    ticker.schedule.Restart(start);
    ASSERT_TRUE(timer.Start(ticker.Callback(), ticker.schedule.Due()));
    // Kept in a variable so that the time is taken and the timer stopped before a failed assertion
    // can leave the test.
    const bool bReached = WaitFor([&] { return ticker.calls.Count() >= 2000; });
    const auto elapsed = Clock::now() - start;
    timer.Stop();
    ASSERT_TRUE(bReached);
    // A loose check only: the schedule, not the machine's load, is under test.
    EXPECT_GT(elapsed, 1900ms);
    EXPECT_LT(elapsed, 3000ms);
    EXPECT_FALSE(ticker.calls.overlapped);
}

namespace {

// The timer thread, held up outside its callback by a signal whose handler
// sleeps: a late wake-up as a busy machine gives one.
std::atomic<bool> g_bHaveTimerThread{false};
// A plain variable, published by the flag above: written before the flag is set, and read by the
// test only after it has seen the flag.
pthread_t g_timerThread;

void OnHoldUp(int)
{
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

TEST(DeadlineTimer, LateWakeUpsAreMadeUpSoTheTickCountKeepsToTheClock)
{
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = OnHoldUp;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // The flag is global: left over from an earlier run in this process, it would send the signal
    // to a thread that may be gone.
    g_bHaveTimerThread = false;
    std::atomic<int> nTicks{0};
    CPeriodSchedule schedule(1ms);
    CDeadlineTimer timer;
    schedule.Restart(Clock::now());
    ASSERT_TRUE(timer.Start(
        [&](TimePoint now, bool) {
            if (now < schedule.Due())
                return schedule.Due();
            if (!g_bHaveTimerThread) {
                g_timerThread = pthread_self();
                g_bHaveTimerThread = true;
            }
            ++nTicks;
            return schedule.Next(now, Clock::now());
        },
        schedule.Due()));
    ASSERT_TRUE(WaitFor([] { return g_bHaveTimerThread.load(); }));
    const int nTicks0 = nTicks;
    const auto start = Clock::now();
    // Ten hold-ups of 5 ms: without making them up the count falls about 40 behind.
    for (int i = 0; i < 10; ++i) {
        // The 30 ms give the timer time to catch up after one hold-up before the next.
        std::this_thread::sleep_for(30ms);
        pthread_kill(g_timerThread, SIGUSR1);
    }
    std::this_thread::sleep_for(30ms);
    // About 330 ms pass, so about 330 ticks are due. Losing some 40 would leave 290, below the
    // lower bound of 315.
    const int nCounted = nTicks - nTicks0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    timer.Stop();
    // Only after Stop: with the default action back in place, a late SIGUSR1 would end the
    // process.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(nCounted, elapsed.count() - 15) << "in " << elapsed.count() << " ms";
    EXPECT_LE(nCounted, elapsed.count() + 2);
}

// The schedule by itself, on times of the test's making.
TEST(PeriodSchedule, KeepsToTheClockAndStartsAgainAfterALongCall)
{
    const TimePoint t0{};
    const struct {
        const char* name;
        std::chrono::microseconds callStartsLate;  // after the tick was due
        std::chrono::microseconds callTakes;
        std::chrono::microseconds nextAfterDue;    // the next deadline, from the one that was due
    } table[] = {
        {"on time", 0us, 100us, 1000us},
        {"a little late: the schedule stays", 600us, 100us, 1000us},
        {"late by ticks: they follow at once", 5000us, 100us, 1000us},
        {"a call longer than the period: from its end", 0us, 3000us, 3000us},
        {"later than the catch-up: from the call's end", 150000us, 100us, 150100us},
    };
    for (const auto& row : table) {
        CPeriodSchedule schedule(1ms);
        schedule.Restart(t0);
        const TimePoint due = schedule.Due();
        const TimePoint start = due + row.callStartsLate;
        // Worked from the due time: a call 5000 us late still gets a next deadline of 1000 us,
        // already past, so the next tick follows at once. A call 150000 us late that takes 100 us
        // gets 150100 us, its own end, and the missed ticks are dropped.
        const TimePoint next = schedule.Next(start, start + row.callTakes);
        EXPECT_EQ(row.nextAfterDue, std::chrono::duration_cast<std::chrono::microseconds>(next - due)) << row.name;
        EXPECT_EQ(next, schedule.Due()) << row.name;
    }
}
