#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "PeriodicTimer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What a callback saw, shared with the test through the user value.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> longCallAt{-1};  // the call that runs long, -1 for none
    std::chrono::milliseconds longCall{0};
    std::atomic<bool> afterKill{false};
    std::atomic<bool> killed{false};
    std::atomic<unsigned> id{0};
    std::atomic<unsigned> message{99};
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
};

void OnTick(unsigned timerId, unsigned message, std::uintptr_t user, std::uintptr_t, std::uintptr_t)
{
    auto& probe = *reinterpret_cast<Probe*>(user);
    if (probe.killed)
        probe.afterKill = true;
    if (probe.inside.fetch_add(1) != 0)
        probe.overlapped = true;
    probe.id = timerId;
    probe.message = message;
    int n = probe.calls.fetch_add(1);
    {
        std::lock_guard lock(probe.mutex);
        probe.starts.push_back(Clock::now());
    }
    if (n == probe.longCallAt)
        std::this_thread::sleep_for(probe.longCall);
    probe.inside.fetch_sub(1);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 5000ms)
{
    auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(PeriodicTimer, TicksEveryMillisecondWithIdAndZeroMessage)
{
    Probe probe;
    auto start = Clock::now();
    unsigned id = TimerSetEvent(1, 1, OnTick, reinterpret_cast<std::uintptr_t>(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    bool reached = WaitFor([&] { return probe.calls >= 2000; });
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(TimerKillEvent(id), 0);
    ASSERT_TRUE(reached);
    // A loose check only: the schedule, not the machine's load, is under test.
    EXPECT_GT(elapsed, 1900ms);
    EXPECT_LT(elapsed, 3000ms);
    EXPECT_EQ(probe.id, id);
    EXPECT_EQ(probe.message, 0u);
    EXPECT_FALSE(probe.overlapped);
}

TEST(PeriodicTimer, LongCallDelaysTheNextWithoutABurst)
{
    Probe probe;
    probe.longCallAt = 5;
    probe.longCall = 60ms;
    unsigned id = TimerSetEvent(1, 1, OnTick, reinterpret_cast<std::uintptr_t>(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    bool reached = WaitFor([&] { return probe.calls >= 40; });
    EXPECT_EQ(TimerKillEvent(id), 0);
    ASSERT_TRUE(reached);
    EXPECT_FALSE(probe.overlapped);

    std::lock_guard lock(probe.mutex);
    const auto longEnd = probe.starts[5] + 60ms;
    EXPECT_GE(probe.starts[6], longEnd);
    // Replaying the ~60 missed ticks would crowd them into the first
    // milliseconds after the long call; allow only a few.
    int soon = 0;
    for (std::size_t i = 6; i < probe.starts.size(); ++i) {
        if (probe.starts[i] < longEnd + 5ms)
            ++soon;
    }
    EXPECT_LE(soon, 8);
}

namespace {

// The timer thread, held up outside its callback by a signal whose handler
// sleeps: a late wake-up as a busy machine gives one.
std::atomic<bool> g_bHaveTimerThread{false};
pthread_t g_timerThread;
std::atomic<int> g_nHeldCalls{0};

void OnTickNoteThread(unsigned, unsigned, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    if (!g_bHaveTimerThread) {
        g_timerThread = pthread_self();
        g_bHaveTimerThread = true;
    }
    ++g_nHeldCalls;
}

void OnHoldUp(int)
{
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

TEST(PeriodicTimer, LateWakeUpsAreMadeUpSoTheCountKeepsToTheClock)
{
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = OnHoldUp;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_bHaveTimerThread = false;
    g_nHeldCalls = 0;
    unsigned id = TimerSetEvent(1, 1, OnTickNoteThread, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([] { return g_bHaveTimerThread.load(); }));
    const int nCalls0 = g_nHeldCalls;
    const auto start = Clock::now();
    // Ten hold-ups of 5 ms: without making them up the count falls about 40 behind.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(30ms);
        pthread_kill(g_timerThread, SIGUSR1);
    }
    std::this_thread::sleep_for(30ms);
    const int nCalls = g_nHeldCalls - nCalls0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(TimerKillEvent(id), 0);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(nCalls, elapsed.count() - 15) << "in " << elapsed.count() << " ms";
    EXPECT_LE(nCalls, elapsed.count() + 2);
}

TEST(PeriodicTimer, KillWaitsForTheRunningCallAndNoneStartsAfter)
{
    Probe probe;
    probe.longCallAt = 3;
    probe.longCall = 100ms;
    unsigned id = TimerSetEvent(1, 1, OnTick, reinterpret_cast<std::uintptr_t>(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.calls >= 4; }));
    // The fourth call is sleeping now.
    EXPECT_EQ(TimerKillEvent(id), 0);
    EXPECT_EQ(probe.inside, 0);
    probe.killed = true;
    int calls = probe.calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe.calls, calls);
    EXPECT_FALSE(probe.afterKill);
    EXPECT_NE(TimerKillEvent(id), 0);  // already gone
}

namespace {

std::atomic<int> g_nSelfKillCalls{0};
std::atomic<int> g_nSelfKillResult{-1};

void OnTickKillSelf(unsigned timerId, unsigned, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    if (g_nSelfKillCalls.fetch_add(1) == 2)
        g_nSelfKillResult = TimerKillEvent(timerId);
}

}  // namespace

TEST(PeriodicTimer, KillFromItsOwnCallbackDoesNotDeadlock)
{
    g_nSelfKillCalls = 0;
    g_nSelfKillResult = -1;
    unsigned id = TimerSetEvent(1, 1, OnTickKillSelf, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([] { return g_nSelfKillResult != -1; }));
    EXPECT_EQ(g_nSelfKillResult, 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g_nSelfKillCalls, 3);
    EXPECT_NE(TimerKillEvent(id), 0);
}

TEST(PeriodicTimer, IdsAreNonZeroAndUnique)
{
    Probe a, b;
    unsigned idA = TimerSetEvent(1, 1, OnTick, reinterpret_cast<std::uintptr_t>(&a), TIME_PERIODIC);
    unsigned idB = TimerSetEvent(1, 1, OnTick, reinterpret_cast<std::uintptr_t>(&b), TIME_PERIODIC);
    EXPECT_NE(idA, 0u);
    EXPECT_NE(idB, 0u);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(TimerKillEvent(idA), 0);
    EXPECT_EQ(TimerKillEvent(idB), 0);
    EXPECT_EQ(TimerSetEvent(1, 1, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(TimerSetEvent(0, 1, OnTick, reinterpret_cast<std::uintptr_t>(&a), TIME_PERIODIC), 0u);
    EXPECT_NE(TimerKillEvent(0), 0);
}

namespace {

// What a callback saw of wakes: each call's message, in order.
struct WakeProbe {
    std::mutex mutex;
    std::vector<unsigned> messages;
    std::atomic<int> sleepAtCall{-1};  // this call runs long
    std::atomic<bool> running{false};
};

void OnWakeProbe(unsigned, unsigned message, std::uintptr_t user, std::uintptr_t, std::uintptr_t)
{
    auto& probe = *reinterpret_cast<WakeProbe*>(user);
    int n;
    {
        std::lock_guard lock(probe.mutex);
        n = static_cast<int>(probe.messages.size());
        probe.messages.push_back(message);
    }
    if (n == probe.sleepAtCall) {
        probe.running = true;
        std::this_thread::sleep_for(150ms);
        probe.running = false;
    }
}

int Count(WakeProbe& probe, unsigned message)
{
    std::lock_guard lock(probe.mutex);
    return static_cast<int>(std::count(probe.messages.begin(), probe.messages.end(), message));
}

}  // namespace

// A wake cuts the sleep short with one extra call; the ticks keep their
// schedule; wakes while one is pending, or while a call runs, make one call.
TEST(PeriodicTimer, WakeAsksForOneExtraCallAtOnce)
{
    WakeProbe probe;
    // A long period, so that the ticks and the extra calls are told apart.
    const unsigned id = TimerSetEvent(200, 1, &OnWakeProbe, reinterpret_cast<std::uintptr_t>(&probe), TIME_PERIODIC);
    ASSERT_NE(0u, id);
    std::this_thread::sleep_for(20ms);
    const auto asked = Clock::now();
    EXPECT_EQ(0, TimerWakeEvent(id));
    ASSERT_TRUE(WaitFor([&] { return Count(probe, TIMER_MSG_WAKE) == 1; }));
    EXPECT_LT(Clock::now() - asked, 100ms) << "the sleep until the next tick was not cut short";
    EXPECT_EQ(0, Count(probe, TIMER_MSG_TICK));

    // While a call runs, several wakes come to one extra call after it.
    probe.sleepAtCall = 1;
    ASSERT_TRUE(WaitFor([&] { return probe.running.load(); }, 1000ms));
    for (int i = 0; i < 5; ++i)
        TimerWakeEvent(id);
    ASSERT_TRUE(WaitFor([&] { return Count(probe, TIMER_MSG_WAKE) == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(2, Count(probe, TIMER_MSG_WAKE));

    // The ticks go on as before.
    ASSERT_TRUE(WaitFor([&] { return Count(probe, TIMER_MSG_TICK) >= 3; }, 2000ms));
    EXPECT_EQ(0, TimerKillEvent(id));
    EXPECT_NE(0, TimerWakeEvent(id)) << "an unknown id";
}
