#include "GangPortCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "PortFailureText.h"
#include "PortNames.h"
#include "ShownText.h"
#include "TtyDrivers.h"

std::string GangPortMistake(const std::string& strPort)
{
    // COMn names its device; any other name is a path, taken by its bytes as
    // given (a name that is no UTF-8 is no COMn, and keeps even a last ':').
    const std::string strDevice = IsUtf8(strPort) ? PortDevicePath(strPort) : strPort;
    CTtyDrivers ttys;
    ttys.Read();
    struct stat st {};
    int nErrno = 0;
    if (stat(strDevice.c_str(), &st) != 0)
        nErrno = errno;
    else if (S_ISDIR(st.st_mode))
        nErrno = EISDIR;
    else if (!S_ISCHR(st.st_mode) || !ttys.IsTerminal(st.st_rdev))
        nErrno = ENOTTY;
    else if (faccessat(AT_FDCWD, strDevice.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES)
        nErrno = EACCES;
    if (nErrno == 0)
        return std::string();
    // As the one-port run says it when its open fails so.
    if (nErrno == EISDIR)
        return "The device " + ShownText(strDevice) + " cannot be opened (" + std::strerror(nErrno) + ")";
    return DescribePortOpenFailure(ShownText(strDevice), nErrno, std::string());
}
