/*
 * Turns the errno of a failed open into a sentence, grouping codes that mean the same to an
 * operator; codes outside those groups are sorted by the engine's message.
 */
#include "PortFailureText.h"

#include <cerrno>
#include <cstring>

#include "PortAccess.h"

std::string DescribePortOpenFailure(const std::string& strDevice, int nErrno, const std::string& strEngineMessage)
{
    const std::string strWhy = std::string("(") + std::strerror(nErrno) + ")";
    switch (nErrno) {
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
        // The advice examines the device afresh, so it describes the permissions at this moment,
        // not those at the failed open.
        return "The device " + strDevice + " may not be opened " + strWhy + ". " + PortAccessAdvice(strDevice);
    default:
        break;
    }
    // A device that opened and refused a setting says so in the engine's own words.
    if (strEngineMessage.find("cannot be opened") == std::string::npos)
        return "The device " + strDevice + " cannot be set up: " + strEngineMessage;
    // Reached when the engine's message itself speaks of a failed open; the errno text then gives
    // the reason.
    return "The device " + strDevice + " cannot be opened " + strWhy;
}
