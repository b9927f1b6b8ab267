// The timer thread's sleep: a wait on a 32-bit word until an absolute time on
// the monotonic clock, or until another thread changes the word and wakes it.
// A function of its own file, so that a benchmark linked with
// --wrap=qv_futex_wait_until sees each sleep end, as it sees each read and write.
#pragma once

#include <time.h>

#include <cstdint>

extern "C" {
// Sleeps while *pWord == nSeen, at most until the deadline. 0 when woken (or
// the word had changed), ETIMEDOUT at the deadline, another errno otherwise.
int qv_futex_wait_until(std::uint32_t* pWord, std::uint32_t nSeen, const timespec* pDeadline);
// Wakes one thread that sleeps on the word.
void qv_futex_wake_one(std::uint32_t* pWord);
}
