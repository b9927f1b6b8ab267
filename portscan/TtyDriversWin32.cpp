// Windows has no list of tty drivers: every character device counts as a
// terminal and a serial line, and the board's own run finds out.
#include "TtyDrivers.h"

bool CTtyDrivers::Read(const std::string& strPath)
{
    (void)strPath;
    m_bKnown = false;
    m_ranges.clear();
    return false;
}

void CTtyDrivers::Parse(const std::string& strText)
{
    (void)strText;
}

bool CTtyDrivers::IsTerminal(dev_t rdev) const
{
    (void)rdev;
    return true;
}

bool CTtyDrivers::IsSerialLine(dev_t rdev) const
{
    (void)rdev;
    return true;
}

const CTtyDrivers::SRange* CTtyDrivers::RangeOf(dev_t rdev) const
{
    (void)rdev;
    return nullptr;
}
