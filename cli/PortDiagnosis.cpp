#include "PortDiagnosis.h"

#include <cerrno>
#include <cstring>

#include "PortAccess.h"

std::string DescribePortFailure(const SProgFailure& failure)
{
    const std::string& strDevice = failure.strDetail;
    const std::string strWhy = std::string("(") + std::strerror(failure.nErrno) + ")";
    switch (failure.nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "The device " + strDevice + " cannot be found " + strWhy;
    case EBUSY:
    case EWOULDBLOCK:
        return "The device " + strDevice + " is in use by another program";
    case ENOTTY:
        return "The device " + strDevice + " is not a serial port";
    case EACCES:
    case EPERM:
        return "The device " + strDevice + " may not be opened " + strWhy + ". " + PortAccessAdvice(strDevice);
    default:
        break;
    }
    // A device that opened and refused a setting says so in the engine's own words.
    if (failure.strMessage.find("cannot be opened") == std::string::npos)
        return "The device " + strDevice + " cannot be set up: " + failure.strMessage;
    return "The device " + strDevice + " cannot be opened " + strWhy;
}
