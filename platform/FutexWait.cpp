/*
 * Wraps the futex system call; the private flag limits waiter and waker to one process.
 */
#include "FutexWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern "C" int qv_futex_wait_until(std::uint32_t* pWord, std::uint32_t nSeen, const timespec* pDeadline)
{
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock.
    const long nResult = syscall(SYS_futex, pWord, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, nSeen, pDeadline,
                                 nullptr, FUTEX_BITSET_MATCH_ANY);
    // EAGAIN means the word already differed from nSeen, so a change just before the sleep is not
    // missed.
    if (nResult == 0 || errno == EAGAIN)
        return 0;
    return errno;
}

extern "C" void qv_futex_wake_one(std::uint32_t* pWord)
{
    syscall(SYS_futex, pWord, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}
