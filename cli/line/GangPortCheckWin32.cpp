// Windows: a COM port is not looked at before its board's run (opening it to
// ask would raise its modem lines, and Windows lists no port that a program
// mapped in by hand); that run's open says what is wrong. Any other name is a
// path: one that names nothing, a directory or a file is no port.
#include "GangPortCheck.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "PortFailureText.h"
#include "PortNames.h"
#include "ShownText.h"
#include "WinText.h"

std::string GangPortMistake(const std::string& strPort)
{
    const std::string strDevice = PortDevicePath(strPort);
    if (strDevice.rfind("\\\\.\\", 0) == 0)
        return std::string();
    const DWORD nAttributes = GetFileAttributesW(WideFromUtf8(strDevice).c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES)
        return DescribePortOpenFailure(ShownText(strDevice), ENOENT, std::string());
    if (nAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "The device " + ShownText(strDevice) + " cannot be opened (" + std::strerror(EISDIR) + ")";
    return DescribePortOpenFailure(ShownText(strDevice), ENOTTY, std::string());
}
