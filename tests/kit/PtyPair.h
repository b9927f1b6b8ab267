// A pseudo-terminal pair for the tests and the benchmark: the program under
// test opens the slave by its path as its serial port; the test plays the
// board (or the relay, or the flood) on the master.
//
// The slave stays open here until the object goes (or Close), so the master
// never sees a hang-up while the program closes its port and opens it again.
// Closing the master hangs the line up: the program's device then reads EIO.
// Both descriptors are close-on-exec, so a child process never holds the line;
// the master does not block.
//
// Threads: one object belongs to one thread at a time; a thread of its own
// (a flood, a relay) may work on Master() directly. Failures throw
// std::runtime_error: a test that cannot have its line stops at once.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the slave's line settings start out.
enum class EPtyMode {
    RAW,        // cfmakeraw: every byte as it is, as a serial port in use
    AS_OPENED,  // the kernel's defaults (canonical, echo), for tests of a port set-up
};

class CPtyPair {
public:
    explicit CPtyPair(EPtyMode eMode = EPtyMode::RAW);
    virtual ~CPtyPair();

    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    const std::string& SlavePath() const { return m_strSlavePath; }
    int Master() const { return m_nMaster; }  // -1 once closed
    int Slave() const { return m_nSlave; }    // -1 once closed

    // Puts all bytes on the line from the board's side, waiting for room for
    // at most the time; throws when the line is gone or stays full.
    void Write(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // What the program wrote, within the time: returns once `want` bytes are
    // in (a read takes all that waits, which may be more), when the time is
    // up, or when the line is gone. Looks at least once, so a time of zero
    // takes what is already there.
    std::string Read(std::chrono::milliseconds timeout, std::size_t want = SIZE_MAX);

    // Bytes the program has not read yet (on the slave side).
    std::size_t SlavePending() const;
    // The slave's line settings, read through the descriptor held here.
    termios SlaveSettings() const;

    // Hangs the line up.
    void CloseMaster();
    // Hangs up and lets go of the slave too: the device is gone.
    void Close();

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
};

// cfmakeraw on a terminal descriptor (a board's side opened by path); false
// when it is no terminal.
bool SetRawMode(int nFd);
