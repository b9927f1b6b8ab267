// Windows' words for a COM port that does not open. The port is named as the
// operator knows it (COM7, not \\.\COM7), and the advice is Windows' own.
#include "PortFailureText.h"

#include <cerrno>
#include <cstring>

#include "PortAccess.h"

namespace {

std::string Shown(const std::string& strDevice)
{
    return strDevice.rfind("\\\\.\\", 0) == 0 ? strDevice.substr(4) : strDevice;
}

}  // namespace

std::string DescribePortOpenFailure(const std::string& strDevice, int nErrno, const std::string& strEngineMessage)
{
    const std::string strPort = Shown(strDevice);
    switch (nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "The port " + strPort +
               " is not present on this computer (the system cannot find it): "
               "'quorvane-cli ports' lists the ports there are, as does the Device Manager under "
               "\"Ports (COM & LPT)\"";
    case EBUSY:
        return "The port " + strPort +
               " is in use by another program (Windows answered: access denied): close the terminal, "
               "flasher or other program that holds it";
    case ENOTTY:
        return "The device " + strPort + " is not a serial port";
    case EACCES:
    case EPERM:
        return "The port " + strPort + " may not be opened (access denied). " + PortAccessAdvice(strDevice);
    default:
        break;
    }
    // A device that opened and refused a setting says so in the engine's own words.
    if (strEngineMessage.find("cannot be opened") == std::string::npos)
        return "The device " + strPort + " cannot be set up: " + strEngineMessage;
    return "The device " + strPort + " cannot be opened (" + std::strerror(nErrno) + ")";
}
