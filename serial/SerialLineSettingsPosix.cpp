#include "SerialLineSettings.h"

#include <cerrno>

namespace {

struct CBaud {
    unsigned nBaud;
    speed_t nConstant;
};

constexpr CBaud s_bauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

speed_t SerialBaudConstant(unsigned nBaud)
{
    for (const CBaud& baud : s_bauds) {
        if (baud.nBaud == nBaud)
            return baud.nConstant;
    }
    return B0;
}

long SerialMakeLineFormat(termios& tio, unsigned nBaud, unsigned nDataBits, unsigned nParity,
                          unsigned nStopBits)
{
    speed_t nSpeed = SerialBaudConstant(nBaud);
    if (nSpeed == B0 || nDataBits < 5 || nDataBits > 8 || nParity > 4 || nStopBits > 2)
        return EINVAL;
    // A UART's second stop bit is one and a half at 5 data bits, so only
    // there can 1.5 be had, and 2 cannot.
    if ((nStopBits == 1 && nDataBits != 5) || (nStopBits == 2 && nDataBits == 5))
        return EINVAL;

    static constexpr tcflag_t s_sizes[] = {CS5, CS6, CS7, CS8};
    static constexpr tcflag_t s_parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                              PARENB | CMSPAR};
    termios changed = tio;
    cfsetispeed(&changed, nSpeed);
    cfsetospeed(&changed, nSpeed);
    changed.c_cflag &= ~SERIAL_LINE_CFLAGS;
    changed.c_cflag |= s_sizes[nDataBits - 5] | s_parities[nParity];
    if (nStopBits != 0)
        changed.c_cflag |= CSTOPB;
    if (nParity != 0)
        changed.c_iflag |= INPCK;
    else
        changed.c_iflag &= ~INPCK;
    tio = changed;
    return 0;
}

long SerialMakeHandshake(termios& tio, int nMode)
{
    if (nMode < 0 || nMode > 2)
        return EINVAL;
    tio.c_cflag &= ~SERIAL_HANDSHAKE_CFLAGS;
    tio.c_iflag &= ~SERIAL_HANDSHAKE_IFLAGS;
    if (nMode == 1)
        tio.c_cflag |= CRTSCTS;
    else if (nMode == 2)
        tio.c_iflag |= IXON | IXOFF;
    return 0;
}

long SerialApplySettings(int nFd, const termios& before, const termios& want, tcflag_t nCflags,
                         tcflag_t nIflags)
{
    if (tcsetattr(nFd, TCSANOW, &want) != 0)
        return errno;
    termios kept{};
    if (tcgetattr(nFd, &kept) != 0)
        return errno;
    bool bKept = cfgetospeed(&kept) == cfgetospeed(&want) && cfgetispeed(&kept) == cfgetispeed(&want) &&
                 ((kept.c_cflag ^ want.c_cflag) & nCflags) == 0 &&
                 ((kept.c_iflag ^ want.c_iflag) & nIflags) == 0;
    if (bKept)
        return 0;
    tcsetattr(nFd, TCSANOW, &before);
    return EINVAL;
}
