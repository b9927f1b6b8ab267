// `--port auto`: the one USB serial port present (an adapter or a CDC ACM
// device), so that an operator need not know whether it came up as ttyUSB3 or
// ttyACM0 today.
//
// ResolveAutoPort is a pure function of the list it is given (any thread, no
// I/O); the overload with a scan reads sysfs and /dev through it.
#pragma once

#include <string>
#include <vector>

#include "PortScan.h"

enum class EAutoPort {
    FOUND,   // exactly one USB serial port: m_port
    NONE,    // no USB serial port; m_candidates holds the other ports present, if any
    SEVERAL, // more than one: m_candidates holds them all, none is chosen
};

class CAutoPort {
public:
    virtual ~CAutoPort() = default;

    EAutoPort m_eResult = EAutoPort::NONE;
    SPortInfo m_port;                   // FOUND only
    std::vector<SPortInfo> m_candidates; // NONE and SEVERAL, in the scan's order

    bool Found() const { return m_eResult == EAutoPort::FOUND; }
    // The device to open, FOUND only: its /dev/ttyUSBn or /dev/ttyACMn name.
    const std::string& Device() const { return m_port.strDevice; }
    // On NONE and SEVERAL, what went wrong and then the candidates, one
    // DescribePort line each, indented; every line ends in '\n':
    //   "no serial port found\n"
    //   "no USB serial port found; other serial ports:\n  /dev/ttyS0  (serial)\n"
    //   "2 USB serial ports found; choose one with --port:\n  /dev/ttyACM0  ...\n  /dev/ttyUSB0  ...\n"
    // Empty on FOUND.
    std::string Message() const;
};

CAutoPort ResolveAutoPort(const std::vector<SPortInfo>& ports);
CAutoPort ResolveAutoPort(const CPortScan& scan);
