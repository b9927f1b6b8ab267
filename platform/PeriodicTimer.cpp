#include "PeriodicTimer.h"

#include "FutexWait.h"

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
    // The futex word the timer's thread sleeps on: it changes with every wake
    // request and with the stop, which ends the sleep at once.
    std::atomic<std::uint32_t> m_nWakeWord{0};
    std::atomic<bool> m_bWakePending{false};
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

// Waits on the slot's word until the absolute deadline (CLOCK_MONOTONIC), or
// until the word changes from nSeen.
void WaitWord(CTimerSlot& slot, std::uint32_t nSeen, long long deadline)
{
    const timespec ts = FromNs(deadline);
    qv_futex_wait_until(reinterpret_cast<std::uint32_t*>(&slot.m_nWakeWord), nSeen, &ts);
}

void WakeWord(CTimerSlot& slot)
{
    slot.m_nWakeWord.fetch_add(1);
    qv_futex_wake_one(reinterpret_cast<std::uint32_t*>(&slot.m_nWakeWord));
}

enum class EWakeUp { TICK, WAKE, STOP };

// Sleeps until the absolute deadline, a wake request or the stop.
EWakeUp SleepUntil(long long deadline, CTimerSlot& slot)
{
    for (;;) {
        const std::uint32_t nSeen = slot.m_nWakeWord.load();
        if (slot.m_bStop.load())
            return EWakeUp::STOP;
        if (slot.m_bWakePending.exchange(false))
            return EWakeUp::WAKE;
        long long now = NowNs();
        if (now >= deadline)
            return EWakeUp::TICK;
        long long until = deadline - now > MAX_SLEEP_NS ? now + MAX_SLEEP_NS : deadline;
        WaitWord(slot, nSeen, until);
    }
}

void Run(std::shared_ptr<CTimerSlot> slot)
{
    // The default 50 us slack would make a 1 ms period visibly uneven.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const long long period = static_cast<long long>(slot->m_nPeriodMs) * NS_PER_MS;
    long long deadline = NowNs() + period;
    for (;;) {
        const EWakeUp eWake = SleepUntil(deadline, *slot);
        if (eWake == EWakeUp::STOP)
            return;
        if (eWake == EWakeUp::WAKE) {
            // An extra call; the schedule of the ticks stays as it is.
            slot->m_pCallback(slot->m_nId, TIMER_MSG_WAKE, slot->m_nUser, 0, 0);
            continue;
        }
        const long long start = NowNs();
        slot->m_pCallback(slot->m_nId, TIMER_MSG_TICK, slot->m_nUser, 0, 0);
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

namespace {

// The slot of a timer, taken out of the table when bRemove; null for an unknown id.
std::shared_ptr<CTimerSlot> FindSlot(unsigned timerId, bool bRemove)
{
    CTimerTable& table = Table();
    std::lock_guard lock(table.m_mutex);
    auto it = table.m_slots.find(timerId);
    if (it == table.m_slots.end())
        return nullptr;
    std::shared_ptr<CTimerSlot> slot = it->second;
    if (bRemove)
        table.m_slots.erase(it);
    return slot;
}

}  // namespace

int TimerKillEvent(unsigned timerId)
{
    const std::shared_ptr<CTimerSlot> slot = FindSlot(timerId, true);
    if (!slot)
        return 1;
    slot->m_bStop.store(true);
    WakeWord(*slot);
    if (slot->m_thread.get_id() == std::this_thread::get_id()) {
        // Killed from its own callback: the thread ends when the call returns
        // and keeps the slot alive until then.
        slot->m_thread.detach();
    } else if (slot->m_thread.joinable()) {
        slot->m_thread.join();
    }
    return 0;
}

int TimerWakeEvent(unsigned timerId)
{
    const std::shared_ptr<CTimerSlot> slot = FindSlot(timerId, false);
    if (!slot)
        return 1;
    // One pending request stands for all that come before it is served.
    if (!slot->m_bWakePending.exchange(true))
        WakeWord(*slot);
    return 0;
}
