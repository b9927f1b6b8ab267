// The board's end of the serial line: the master side of a pseudo-terminal.
//
// Open (before the simulator's thread starts) creates the pair, sets the line
// raw (no echo, no line editing, 8 bits), keeps a slave descriptor of its own
// so that a client closing and reopening the slave never leaves the master
// hung up, and optionally links a path to the slave. Read and Write run on the
// simulator's thread. Close (after that thread has ended, or on it for a
// hang-up) closes both descriptors, which the client sees as a pulled cable,
// and removes the link if it still points to this terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class CPtyPort {
public:
    CPtyPort();
    virtual ~CPtyPort();  // closes

    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    bool Open(const std::string& strLink, std::string& strError);
    void Close();
    bool IsOpen() const { return m_hMaster >= 0; }
    const std::string& SlavePath() const { return m_strSlavePath; }

    // Waits up to nTimeoutMs for bytes: their count, 0 for none, -1 when the
    // terminal is gone.
    int Read(std::uint8_t* pBuffer, std::size_t nSize, int nTimeoutMs);
    // Bytes a client does not take within a short while are dropped, as a
    // serial line with nobody listening loses them.
    void Write(const std::uint8_t* pBytes, std::size_t nCount);
    // Waits until the client has read everything written, or the time is up.
    void WaitUntilRead(std::chrono::milliseconds timeout);

private:
    int m_hMaster;
    int m_hSlave;
    std::string m_strSlavePath;
    std::string m_strLink;
};
