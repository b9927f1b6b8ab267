// The periodic timer: a callback every millisecond on a thread of its own.
//
// TimerSetEvent (any thread) starts a periodic timer and returns its id, or 0
// when it cannot be started. The callback runs on the timer's own thread with
// the id, a message of 0, the user data and two reserved zeros.
//   - Calls never overlap: a call that runs long delays the next one.
//   - The period is kept against an absolute clock, so a late wake-up does not
//     drift the tick: the ticks it cost follow at once (up to 100 ms of them).
//     Ticks missed while a call ran long (longer than one period) are not
//     replayed in a burst, the next call simply follows.
// TimerKillEvent (any thread but the timer's own) stops the timer and returns
// when a running call has finished; no call starts after it returns. Returns 0
// on success, non-zero for an unknown id.
// TimerWakeEvent (any thread) asks for one extra call as soon as possible,
// with the message TIMER_MSG_WAKE, besides the periodic ones: the sleep until
// the next tick is cut short, or, while a call runs, the extra one follows it.
// Wakes that come while one is pending make one call. The periodic schedule
// is not moved. Returns 0, or non-zero for an unknown id.
#pragma once

#include <cstdint>

using TimerCallback = void (*)(unsigned timerId, unsigned message, std::uintptr_t user,
                               std::uintptr_t reserved1, std::uintptr_t reserved2);

constexpr unsigned TIME_ONESHOT = 0;
constexpr unsigned TIME_PERIODIC = 1;

// The message of a call: a periodic tick, or an extra call that TimerWakeEvent asked for.
constexpr unsigned TIMER_MSG_TICK = 0;
constexpr unsigned TIMER_MSG_WAKE = 1;

unsigned TimerSetEvent(unsigned delayMs, unsigned resolutionMs, TimerCallback callback,
                       std::uintptr_t user, unsigned flags);
int TimerKillEvent(unsigned timerId);
int TimerWakeEvent(unsigned timerId);
