// A pseudo-terminal for fuzz targets: the programmer opens the slave by path
// as its serial port, the target writes the board's bytes into the master.
// Pending() tells how many bytes the slave side holds unread, so that a burst
// is known to have arrived whole before the receive path reads it.
#pragma once

#include <cstddef>
#include <string>

class CFuzzPty {
public:
    CFuzzPty();
    virtual ~CFuzzPty();

    CFuzzPty(const CFuzzPty&) = delete;
    CFuzzPty& operator=(const CFuzzPty&) = delete;

    const std::string& SlavePath() const { return m_strPath; }
    void Write(const std::string& strBytes);
    std::size_t Pending() const;
    // Waits (at most a second) until the slave holds exactly nBytes.
    bool WaitPending(std::size_t nBytes) const;
    // Takes whatever the programmer has written, so that its writes never stall.
    void DrainMaster();

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strPath;
};
