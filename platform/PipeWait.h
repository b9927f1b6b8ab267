// Waiting on the pipes that carry child processes' output: the production
// line's one loop follows every board's process through them. Any thread;
// nothing waits longer than the time given.
#pragma once

#include <cstddef>
#include <vector>

// Waits up to nTimeoutMs until a descriptor has input or its writer has gone
// (both read at once); descriptors below 0 are passed over. ready[i] tells
// which. Returns how many are ready, 0 when the time ran out, -1 with errno.
int WaitForInput(const std::vector<int>& fds, std::vector<bool>& ready, int nTimeoutMs);

// What waits on the pipe, at most nSize bytes, never waiting for more: the
// bytes read, 0 once the writer has gone and nothing is left, -1 with errno
// (EAGAIN when nothing waits now).
long ReadWaiting(int nFd, void* pBuffer, std::size_t nSize);
