/*
 * Intercepts a few system calls so that terminal traffic and wake-ups can be logged with their
 * times. Each wrap makes the real call, passes the outcome to CWireTap while recording is on, and
 * returns the result unchanged. A record claims its slot in one global buffer through an atomic
 * counter, so two threads never fill the same one. Enable has to come first, and the events are
 * read out last, when no thread is still filling slots.
 */
#include "WireTap.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

extern "C" {
// With the linker's --wrap, calls to read land in __wrap_read, and __real_read reaches the
// library's own. C linkage keeps these names unmangled, as the linker needs them.
ssize_t __real_read(int fd, void* buf, size_t count);
ssize_t __real_write(int fd, const void* buf, size_t count);
ssize_t __wrap_read(int fd, void* buf, size_t count);
ssize_t __wrap_write(int fd, const void* buf, size_t count);
int __real_epoll_wait(int epfd, epoll_event* events, int maxevents, int timeout);
int __wrap_epoll_wait(int epfd, epoll_event* events, int maxevents, int timeout);
int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain);
int __real_qv_futex_wait_until(std::uint32_t* pWord, std::uint32_t nSeen, const timespec* pDeadline);
int __wrap_qv_futex_wait_until(std::uint32_t* pWord, std::uint32_t nSeen, const timespec* pDeadline);
int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain);
}

namespace {

constexpr int MAX_FD = 1024;

struct CTapStore {
    std::unique_ptr<SWireEvent[]> m_pEvents;
    std::size_t m_nCapacity = 0;
    // Keeps counting past the capacity once the buffer is full, so readers have to clamp it.
    std::atomic<std::size_t> m_nNext{0};
    // Per descriptor: 0 not looked at yet, 1 pty master, 2 other terminal, 3 no terminal.
    std::atomic<std::uint8_t> m_anKind[MAX_FD] = {};
};

CTapStore g_store;
std::atomic<bool> g_bEnabled{false};

// Looked up once per descriptor: the run's descriptors are opened once and
// kept, and a look-up costs a system call the line should not pay each time.
std::uint8_t Kind(int nFd)
{
    // Two threads may both find 0 and look the descriptor up; they store the same answer, so
    // relaxed order is enough.
    std::uint8_t nKind = g_store.m_anKind[nFd].load(std::memory_order_relaxed);
    if (nKind == 0) {
        // Only the master side of a pseudo-terminal knows its number.
        unsigned nPty = 0;
        if (!isatty(nFd))
            nKind = 3;
        else
            nKind = ioctl(nFd, TIOCGPTN, &nPty) == 0 ? 1 : 2;
        g_store.m_anKind[nFd].store(nKind, std::memory_order_relaxed);
    }
    return nKind;
}

}  // namespace

std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication so that the nanoseconds fit: 12 s and 345 ns give
    // 12000000345.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

ssize_t __wrap_read(int fd, void* buf, size_t count)
{
    // Read once, before the call: if recording were switched on while the read blocks, a second
    // look would log it with a start time of 0.
    const bool bEnabled = g_bEnabled.load(std::memory_order_relaxed);
    const std::int64_t nStartNs = bEnabled ? MonotonicNs() : 0;
    const ssize_t n = __real_read(fd, buf, count);
    // Record takes the byte at nBytes - 1, so errors and end of file must not get there.
    if (n > 0 && bEnabled)
        CWireTap::Record(EWireDir::READ, fd, buf, n, MonotonicNs(), nStartNs);
    return n;
}

ssize_t __wrap_write(int fd, const void* buf, size_t count)
{
    const bool bEnabled = g_bEnabled.load(std::memory_order_relaxed);
    const std::int64_t nStartNs = bEnabled ? MonotonicNs() : 0;
    // A short write is logged with the n bytes accepted, so the last byte noted is the last one
    // taken, not the end of buf.
    const ssize_t n = __real_write(fd, buf, count);
    if (n > 0 && bEnabled)
        CWireTap::Record(EWireDir::WRITE, fd, buf, n, MonotonicNs(), nStartNs);
    return n;
}

int __wrap_epoll_wait(int epfd, epoll_event* events, int maxevents, int timeout)
{
    const int n = __real_epoll_wait(epfd, events, maxevents, timeout);
    if (n > 0 && g_bEnabled.load(std::memory_order_relaxed))
        CWireTap::RecordWake(EWireDir::WAKE, n, MonotonicNs(), 0);
    return n;
}

// The timer's sleep. At its deadline it is a tick, as an absolute
// clock_nanosleep is; cut short by a wake request, or a sleep without a
// deadline (reply-driven, nothing due) that a wake ended, it is a tick at
// its own moment.
int __wrap_qv_futex_wait_until(std::uint32_t* pWord, std::uint32_t nSeen, const timespec* pDeadline)
{
    const int nResult = __real_qv_futex_wait_until(pWord, nSeen, pDeadline);
    if (g_bEnabled.load(std::memory_order_relaxed)) {
        const std::int64_t nNow = MonotonicNs();
        const std::int64_t nDeadline =
            pDeadline ? static_cast<std::int64_t>(pDeadline->tv_sec) * 1000000000LL + pDeadline->tv_nsec : nNow;
        // Time minus deadline is the lateness: due at 5.000000 s and ended at 5.000070 s, the
        // timer was 70 us late. An early wake stores the same time twice and so counts as 0 late.
        CWireTap::RecordWake(EWireDir::TICK, 0, nNow, nResult == ETIMEDOUT ? nDeadline : nNow);
    }
    return nResult;
}

int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain)
{
    const int nResult = __real_clock_nanosleep(clock, flags, request, remain);
    // Only an absolute sleep on the monotonic clock has a deadline that can be set against
    // MonotonicNs; a relative request holds a duration.
    if ((flags & TIMER_ABSTIME) && clock == CLOCK_MONOTONIC && g_bEnabled.load(std::memory_order_relaxed))
        CWireTap::RecordWake(EWireDir::TICK, 0, MonotonicNs(),
                             static_cast<std::int64_t>(request->tv_sec) * 1000000000LL + request->tv_nsec);
    return nResult;
}

void CWireTap::Enable(std::size_t nCapacity)
{
    g_store.m_pEvents = std::make_unique<SWireEvent[]>(nCapacity);
    g_store.m_nCapacity = nCapacity;
    g_store.m_nNext = 0;
    // Raised last, once the slots and the capacity are in place. The wraps read the flag with
    // relaxed order, so the I/O threads must start after this.
    g_bEnabled = true;
}

bool CWireTap::IsEnabled() { return g_bEnabled.load(); }

void CWireTap::Record(EWireDir eDir, int nFd, const void* pBytes, long nBytes, std::int64_t nTimeNs,
                      std::int64_t nStartNs)
{
    // Descriptors that are not terminals (pipes, files) are of no interest.
    if (nFd < 0 || nFd >= MAX_FD)
        return;
    const std::uint8_t nKind = Kind(nFd);
    if (nKind == 3)
        return;
    const std::size_t nSlot = g_store.m_nNext.fetch_add(1, std::memory_order_relaxed);
    if (nSlot >= g_store.m_nCapacity)
        return;
    const auto* p = static_cast<const std::uint8_t*>(pBytes);
    SWireEvent& event = g_store.m_pEvents[nSlot];
    event.nTimeNs = nTimeNs;
    event.nAuxNs = nStartNs;
    event.nFd = nFd;
    event.nBytes = static_cast<std::int32_t>(nBytes);
    event.eDir = eDir;
    event.bPtyMaster = nKind == 1;
    event.nFirst = p[0];
    event.nLast = p[nBytes - 1];
}

void CWireTap::RecordWake(EWireDir eDir, int nCount, std::int64_t nTimeNs, std::int64_t nAuxNs)
{
    const std::size_t nSlot = g_store.m_nNext.fetch_add(1, std::memory_order_relaxed);
    if (nSlot >= g_store.m_nCapacity)
        return;
    SWireEvent& event = g_store.m_pEvents[nSlot];
    event.nTimeNs = nTimeNs;
    event.nAuxNs = nAuxNs;
    event.nBytes = nCount;
    event.eDir = eDir;
}

std::vector<SWireEvent> CWireTap::Events()
{
    // After an overflow the counter is too large: capacity 1000 and counter 1007 give the first
    // 1000 events.
    std::size_t n = g_store.m_nNext.load();
    if (n > g_store.m_nCapacity)
        n = g_store.m_nCapacity;
    return std::vector<SWireEvent>(g_store.m_pEvents.get(), g_store.m_pEvents.get() + n);
}

bool CWireTap::Save(const std::string& strPath)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "w");
    if (!pFile)
        return false;
    for (const SWireEvent& e : Events())
        std::fprintf(pFile, "%lld %c %d %d %d %u %u %lld\n", static_cast<long long>(e.nTimeNs),
                     static_cast<char>(e.eDir), e.nFd, e.nBytes, e.bPtyMaster ? 1 : 0, e.nFirst, e.nLast,
                     static_cast<long long>(e.nAuxNs));
    // Buffered text may fail to be written only at closing, so this result counts.
    return std::fclose(pFile) == 0;
}

bool CWireTap::Load(const std::string& strPath, std::vector<SWireEvent>& events)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "r");
    if (!pFile)
        return false;
    long long nTime = 0;
    long long nAux = 0;
    char cDir = 0;
    int nFd = 0, nBytes = 0, nMaster = 0;
    unsigned nFirst = 0, nLast = 0;
    // Reading stops at the first line without eight fields, and what was read until then stays
    // appended to events. The blank before %c skips the separator, which would otherwise be taken
    // as the direction.
    while (std::fscanf(pFile, "%lld %c %d %d %d %u %u %lld", &nTime, &cDir, &nFd, &nBytes, &nMaster, &nFirst,
                       &nLast, &nAux) == 8) {
        SWireEvent e;
        e.nTimeNs = nTime;
        e.nAuxNs = nAux;
        e.eDir = static_cast<EWireDir>(cDir);
        e.nFd = nFd;
        e.nBytes = nBytes;
        e.bPtyMaster = nMaster != 0;
        e.nFirst = static_cast<std::uint8_t>(nFirst);
        e.nLast = static_cast<std::uint8_t>(nLast);
        events.push_back(e);
    }
    std::fclose(pFile);
    return true;
}
