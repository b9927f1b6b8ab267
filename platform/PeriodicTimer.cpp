#include "PeriodicTimer.h"

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct CTimerSlot {
    unsigned m_nId = 0;
    unsigned m_nPeriodMs = 1;
    bool m_bPeriodic = true;
    TimerCallback m_pCallback = nullptr;
    std::uintptr_t m_nUser = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

struct CTimerTable {
    std::mutex m_mutex;
    std::map<unsigned, std::shared_ptr<CTimerSlot>> m_slots;
    unsigned m_nLastId = 0;
};

// Never destroyed: a timer still running at exit must not meet a dead table.
CTimerTable& Table()
{
    static CTimerTable* s_pTable = new CTimerTable;
    return *s_pTable;
}

constexpr long NS_PER_MS = 1000000L;
constexpr long NS_PER_S = 1000000000L;
// Longest single sleep, so a kill during a long delay is seen soon.
constexpr long MAX_SLEEP_NS = 10 * NS_PER_MS;
// The most ticks a late wake-up is made up with, back to back.
constexpr long long MAX_CATCH_UP_NS = 100LL * NS_PER_MS;

long long ToNs(const timespec& ts) { return static_cast<long long>(ts.tv_sec) * NS_PER_S + ts.tv_nsec; }

timespec FromNs(long long ns) { return timespec{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)}; }

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ToNs(ts);
}

// Sleeps until the absolute deadline or the stop flag; false when stopped.
bool SleepUntil(long long deadline, const std::atomic<bool>& stop)
{
    for (;;) {
        if (stop.load())
            return false;
        long long now = NowNs();
        if (now >= deadline)
            return true;
        long long until = deadline - now > MAX_SLEEP_NS ? now + MAX_SLEEP_NS : deadline;
        timespec ts = FromNs(until);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

void Run(std::shared_ptr<CTimerSlot> slot)
{
    // The default 50 us slack would make a 1 ms period visibly uneven.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const long long period = static_cast<long long>(slot->m_nPeriodMs) * NS_PER_MS;
    long long deadline = NowNs() + period;
    for (;;) {
        if (!SleepUntil(deadline, slot->m_bStop))
            return;
        const long long start = NowNs();
        slot->m_pCallback(slot->m_nId, 0, slot->m_nUser, 0, 0);
        if (!slot->m_bPeriodic)
            return;
        deadline += period;
        // After a long call (a step that pauses) the ticks that fell due
        // meanwhile are not made up in a burst: the schedule starts again from
        // now. Ticks lost to a late wake-up alone are made up at once, so that
        // a count of ticks keeps to the clock on a busy machine; only a thread
        // held up for very long starts again from now as well.
        const long long now = NowNs();
        if (now - start > period || now - deadline > MAX_CATCH_UP_NS)
            deadline = now;
    }
}

}  // namespace

unsigned TimerSetEvent(unsigned delayMs, unsigned /*resolutionMs*/, TimerCallback callback,
                       std::uintptr_t user, unsigned flags)
{
    if (!callback || delayMs == 0)
        return 0;
    auto slot = std::make_shared<CTimerSlot>();
    slot->m_nPeriodMs = delayMs;
    slot->m_bPeriodic = (flags & TIME_PERIODIC) != 0;
    slot->m_pCallback = callback;
    slot->m_nUser = user;

    CTimerTable& table = Table();
    // Held while the thread starts, so a kill from the first callback finds
    // the slot complete, its thread handle included.
    std::lock_guard lock(table.m_mutex);
    unsigned id = table.m_nLastId;
    do {
        ++id;
        if (id == 0)
            ++id;
    } while (table.m_slots.count(id) != 0);
    slot->m_nId = id;
    try {
        slot->m_thread = std::thread(Run, slot);
    } catch (const std::system_error&) {
        return 0;
    }
    table.m_nLastId = id;
    table.m_slots.emplace(id, slot);
    return id;
}

int TimerKillEvent(unsigned timerId)
{
    std::shared_ptr<CTimerSlot> slot;
    {
        CTimerTable& table = Table();
        std::lock_guard lock(table.m_mutex);
        auto it = table.m_slots.find(timerId);
        if (it == table.m_slots.end())
            return 1;
        slot = std::move(it->second);
        table.m_slots.erase(it);
    }
    slot->m_bStop.store(true);
    if (slot->m_thread.get_id() == std::this_thread::get_id()) {
        // Killed from its own callback: the thread ends when the call returns
        // and keeps the slot alive until then.
        slot->m_thread.detach();
    } else if (slot->m_thread.joinable()) {
        slot->m_thread.join();
    }
    return 0;
}
