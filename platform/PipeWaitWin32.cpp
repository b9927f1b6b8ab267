// Windows: an anonymous pipe can be asked how much waits in it
// (PeekNamedPipe) but not waited on together with others, so the wait looks
// at every pipe each few milliseconds; a read takes only what waits.
#include "PipeWait.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "WinText.h"

namespace {

constexpr int LOOK_EVERY_MS = 5;

// 1: input or the end; 0: nothing yet; -1: no pipe.
int Look(int nFd)
{
    const HANDLE hPipe = reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
    if (hPipe == INVALID_HANDLE_VALUE)
        return -1;
    DWORD nWaiting = 0;
    if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &nWaiting, nullptr))
        return 1;  // the writer has gone: the read says so
    return nWaiting > 0 ? 1 : 0;
}

}  // namespace

int WaitForInput(const std::vector<int>& fds, std::vector<bool>& ready, int nTimeoutMs)
{
    ready.assign(fds.size(), false);
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 0));
    for (;;) {
        int nReady = 0;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] >= 0 && Look(fds[i]) == 1) {
                ready[i] = true;
                ++nReady;
            }
        }
        if (nReady > 0)
            return nReady;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        Sleep(static_cast<DWORD>(std::min<long long>(left.count(), LOOK_EVERY_MS)));
    }
}

long ReadWaiting(int nFd, void* pBuffer, std::size_t nSize)
{
    const HANDLE hPipe = reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
    if (hPipe == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD nWaiting = 0;
    if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &nWaiting, nullptr)) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_BROKEN_PIPE)
            return 0;
        errno = ErrnoFromWin32(nError);
        return -1;
    }
    if (nWaiting == 0) {
        errno = EAGAIN;
        return -1;
    }
    DWORD nRead = 0;
    const DWORD nWant = static_cast<DWORD>(std::min<std::size_t>(nSize, nWaiting));
    if (!ReadFile(hPipe, pBuffer, nWant, &nRead, nullptr)) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_BROKEN_PIPE)
            return 0;
        errno = ErrnoFromWin32(nError);
        return -1;
    }
    return static_cast<long>(nRead);
}
