#include "CliOutput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// How long a write cut short by a signal waits for the reader to take more
// before the output counts as failed.
constexpr int RESUME_WAIT_MS = 2000;

int g_nOutputErrno = 0;

}  // namespace

bool WriteOutput(std::string_view text)
{
    if (g_nOutputErrno != 0)
        return false;
    // Straight to the descriptor: stdio drops what a failed write left in its
    // buffer. A signal (Ctrl-C) that cuts a write short is no failure of the
    // output: the rest goes on once the reader takes it, within a bound.
    std::fflush(stdout);
    std::size_t nDone = 0;
    while (nDone < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + nDone, text.size() - nDone);
        if (n > 0) {
            nDone += static_cast<std::size_t>(n);
            continue;
        }
        int nErrno = n < 0 ? errno : EIO;
        if (nErrno == EINTR) {
            pollfd fd{STDOUT_FILENO, POLLOUT, 0};
            int nReady = 0;
            do
                nReady = poll(&fd, 1, RESUME_WAIT_MS);
            while (nReady < 0 && errno == EINTR);
            if (nReady > 0 && (fd.revents & POLLOUT) != 0)
                continue;
            nErrno = nReady == 0 ? ETIMEDOUT : (nReady < 0 ? errno : EPIPE);
        }
        g_nOutputErrno = nErrno;
        return false;
    }
    return true;
}

int OutputErrno()
{
    return g_nOutputErrno;
}

void ResetOutputError()
{
    g_nOutputErrno = 0;
}
