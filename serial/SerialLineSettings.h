// The serial line settings as termios fields.
//
// The Make... calls change a termios copy and nothing else; on EINVAL the copy
// is left as it was. SerialApplySettings writes a copy to the device and reads
// it back, because tcsetattr succeeds when the driver kept any part of it.
// Any thread; they block only as long as the ioctls do.
#pragma once

#include <termios.h>

// The B... constant of a baud rate, B0 when the rate is not in the table.
speed_t SerialBaudConstant(unsigned nBaud);

// Baud rate, data bits (5..8), parity code (0 none, 1 odd, 2 even, 3 mark,
// 4 space) and stop-bit code (0 one, 1 one and a half, 2 two). Parity checking
// is on exactly when the parity code is not 0. Returns 0 or EINVAL.
long SerialMakeLineFormat(termios& tio, unsigned nBaud, unsigned nDataBits, unsigned nParity,
                          unsigned nStopBits);

// Flow control: 0 none, 1 RTS/CTS, 2 XON/XOFF in both directions. Returns 0 or EINVAL.
long SerialMakeHandshake(termios& tio, int nMode);

// The fields that each of the two changes owns, for SerialApplySettings.
constexpr tcflag_t SERIAL_LINE_CFLAGS = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
constexpr tcflag_t SERIAL_LINE_IFLAGS = INPCK;
constexpr tcflag_t SERIAL_HANDSHAKE_CFLAGS = CRTSCTS;
constexpr tcflag_t SERIAL_HANDSHAKE_IFLAGS = IXON | IXOFF | IXANY;

// Writes `want`. When the driver did not keep the speed or the given flags,
// writes `before` back and returns EINVAL. Returns 0 or an errno value.
long SerialApplySettings(int nFd, const termios& before, const termios& want, tcflag_t nCflags,
                         tcflag_t nIflags);
