// Which character devices are terminals, and which of them serial lines, from
// the kernel's own list of its tty drivers (/proc/tty/drivers: name, node,
// major, minors, type), without opening the device: opening a serial port
// raises its modem lines, which some boards take for a reset, and the station
// looks at every name it watches once a second.
//
// A terminal is a device of any tty driver of the list. A board's line is a
// tty of any type but "system" (/dev/tty, /dev/console, /dev/ptmx), "console"
// (the virtual terminals) and "pty:master": a USB adapter, a UART, a CDC ACM
// device, the slave of a pseudo-terminal (as the simulated board has).
// /dev/null, /dev/zero or a disk is neither. Without the list (no /proc)
// every character device counts as both, and the board's own run finds out.
// Pure but for Read; one object per thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CTtyDrivers {
public:
    virtual ~CTtyDrivers() = default;

    // Reads the list again (drivers come with their modules: usbserial with
    // the first adapter plugged in). False when it cannot be read.
    bool Read(const std::string& strPath = "/proc/tty/drivers");
    // Takes the list's text (for Read, and for tests).
    void Parse(const std::string& strText);
    // rdev: a character device's number (st_rdev).
    bool IsTerminal(dev_t rdev) const;
    bool IsSerialLine(dev_t rdev) const;

private:
    struct SRange;
    // The first range that holds the device, or null.
    const SRange* RangeOf(dev_t rdev) const;

    struct SRange {
        unsigned nMajor;
        unsigned nMinorFirst;
        unsigned nMinorLast;
        bool bBoardLine;  // of a type a board may be plugged in on
    };

    bool m_bKnown = false;
    std::vector<SRange> m_ranges;
};
