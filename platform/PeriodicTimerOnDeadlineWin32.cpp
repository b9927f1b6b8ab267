// The periodic timer on Windows, made of the deadline timer and a period
// schedule: the engine still asks for a tick every millisecond and an extra
// call on a wake. It goes when the engine itself runs on deadlines.
#include "PeriodicTimer.h"

#include <map>
#include <memory>
#include <mutex>

#include "DeadlineTimer.h"
#include "PeriodSchedule.h"

namespace {

struct CTimerSlot {
    unsigned m_nId = 0;
    bool m_bPeriodic = true;
    bool m_bDone = false;  // a one-shot timer after its call
    TimerCallback m_pCallback = nullptr;
    std::uintptr_t m_nUser = 0;
    CPeriodSchedule m_schedule;
    CDeadlineTimer m_timer;

    explicit CTimerSlot(unsigned nPeriodMs) : m_schedule(std::chrono::milliseconds(nPeriodMs)) {}

    // One call of the deadline timer: the extra call a wake asked for, then
    // the tick if it is due. Returns the next tick's deadline.
    CDeadlineTimer::TimePoint OnDeadline(CDeadlineTimer::TimePoint now, bool bWoken)
    {
        if (m_bDone)
            return CDeadlineTimer::NEVER;
        if (bWoken)
            m_pCallback(m_nId, TIMER_MSG_WAKE, m_nUser, 0, 0);
        if (now < m_schedule.Due())
            return m_schedule.Due();
        m_pCallback(m_nId, TIMER_MSG_TICK, m_nUser, 0, 0);
        if (!m_bPeriodic) {
            m_bDone = true;
            return CDeadlineTimer::NEVER;
        }
        return m_schedule.Next(now, CDeadlineTimer::Clock::now());
    }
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

std::shared_ptr<CTimerSlot> FindSlot(unsigned timerId, bool bRemove)
{
    CTimerTable& table = Table();
    std::lock_guard lock(table.m_mutex);
    auto it = table.m_slots.find(timerId);
    if (it == table.m_slots.end())
        return nullptr;
    std::shared_ptr<CTimerSlot> pSlot = it->second;
    if (bRemove)
        table.m_slots.erase(it);
    return pSlot;
}

}  // namespace

unsigned TimerSetEvent(unsigned delayMs, unsigned /*resolutionMs*/, TimerCallback callback,
                       std::uintptr_t user, unsigned flags)
{
    if (!callback || delayMs == 0)
        return 0;
    auto pSlot = std::make_shared<CTimerSlot>(delayMs);
    pSlot->m_bPeriodic = (flags & TIME_PERIODIC) != 0;
    pSlot->m_pCallback = callback;
    pSlot->m_nUser = user;

    CTimerTable& table = Table();
    // Held while the timer starts, so a kill from the first call finds the slot.
    std::lock_guard lock(table.m_mutex);
    unsigned id = table.m_nLastId;
    do {
        ++id;
        if (id == 0)
            ++id;
    } while (table.m_slots.count(id) != 0);
    pSlot->m_nId = id;
    pSlot->m_schedule.Restart(CDeadlineTimer::Clock::now());
    // The call holds its slot: a kill from inside it stops the timer, and the
    // slot goes when the timer's thread has let go of the call.
    CTimerSlot* pRaw = pSlot.get();
    if (!pSlot->m_timer.Start([pRaw, pSlot](CDeadlineTimer::TimePoint now,
                                            bool bWoken) { return pRaw->OnDeadline(now, bWoken); },
                              pSlot->m_schedule.Due()))
        return 0;
    table.m_nLastId = id;
    table.m_slots.emplace(id, std::move(pSlot));
    return id;
}

int TimerKillEvent(unsigned timerId)
{
    const std::shared_ptr<CTimerSlot> pSlot = FindSlot(timerId, true);
    if (!pSlot)
        return 1;
    pSlot->m_timer.Stop();
    return 0;
}

int TimerWakeEvent(unsigned timerId)
{
    const std::shared_ptr<CTimerSlot> pSlot = FindSlot(timerId, false);
    if (!pSlot)
        return 1;
    pSlot->m_timer.Wake();
    return 0;
}
