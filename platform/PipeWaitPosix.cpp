/*
 * Waits on several descriptors at once with poll, and reads one without blocking as long as the
 * descriptor itself is non-blocking.
 */
#include "PipeWait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int WaitForInput(const std::vector<int>& fds, std::vector<bool>& ready, int nTimeoutMs)
{
    std::vector<pollfd> polled;
    for (int nFd : fds)
        polled.push_back(pollfd{nFd, POLLIN, 0});  // poll passes over a negative descriptor
    ready.assign(fds.size(), false);
    const int nReady = poll(polled.data(), polled.size(), nTimeoutMs);
    if (nReady <= 0)
        return nReady;
    // A writer that has gone counts as ready even with nothing left, since the read returning 0 is
    // what tells the caller.
    for (std::size_t i = 0; i < polled.size(); ++i)
        ready[i] = (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return nReady;
}

long ReadWaiting(int nFd, void* pBuffer, std::size_t nSize)
{
    // The parent's ends are non-blocking (ProcessSpawn.h).
    for (;;) {
        const ssize_t n = read(nFd, pBuffer, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}
