// A record of the bytes that cross the serial line, taken at the system-call
// boundary: the bench executable is linked with --wrap for read, write,
// epoll_wait, clock_nanosleep and the timer's futex sleep, so every direct
// call of this process (the engine's reads and writes on its port, the
// simulator's on its pty master, the serial listener's waits, the 1 ms
// timer's absolute sleeps) passes through here and is stamped with CLOCK_MONOTONIC, which all processes of
// the run share. Only terminals are recorded for reads and writes.
//
// Enable (once, before the threads that do I/O start) sets aside a fixed
// number of slots, so recording never allocates and a full buffer just stops
// recording. Record runs on any thread, lock-free. Events and Save run once
// the I/O threads are quiet. Without Enable nothing is kept and the wraps only
// forward the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EWireDir : std::uint8_t {
    READ = 'r',
    WRITE = 'w',
    WAKE = 'e',    // epoll_wait returned events
    TICK = 's',    // the timer's sleep ended; nAuxNs is its deadline (its own moment when woken early)
};

struct SWireEvent {
    std::int64_t nTimeNs = 0;     // when the call returned
    std::int64_t nAuxNs = 0;      // reads and writes: when the call began
    std::int32_t nFd = -1;
    std::int32_t nBytes = 0;
    EWireDir eDir = EWireDir::READ;
    bool bPtyMaster = false;      // the board's end of a pseudo-terminal
    std::uint8_t nFirst = 0;
    std::uint8_t nLast = 0;
};

class CWireTap {
public:
    static void Enable(std::size_t nCapacity);
    static bool IsEnabled();
    static std::vector<SWireEvent> Events();
    // One event a line: "time_ns dir fd bytes master first last aux_ns".
    static bool Save(const std::string& strPath);
    static bool Load(const std::string& strPath, std::vector<SWireEvent>& events);

    static void Record(EWireDir eDir, int nFd, const void* pBytes, long nBytes, std::int64_t nTimeNs,
                       std::int64_t nStartNs);
    static void RecordWake(EWireDir eDir, int nCount, std::int64_t nTimeNs, std::int64_t nAuxNs);
};

std::int64_t MonotonicNs();
