#include "GangPortCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "PortFailureText.h"
#include "SerialWnd.h"
#include "ShownText.h"
#include "Text.h"

namespace {

// UNIX98 pseudo-terminal slaves (/dev/pts/N): majors 136 to 143, no sysfs entry.
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

// 1 a terminal, 0 another kind of device, -1 the kernel does not say.
int IsTerminalDevice(dev_t nDevice)
{
    const std::string strLink = "/sys/dev/char/" + std::to_string(major(nDevice)) + ":" +
                                std::to_string(minor(nDevice)) + "/subsystem";
    char szTarget[PATH_MAX];
    const ssize_t n = readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
    if (n <= 0) {
        if (major(nDevice) >= PTY_SLAVE_MAJOR_FIRST && major(nDevice) <= PTY_SLAVE_MAJOR_LAST)
            return 1;
        return -1;
    }
    const std::string strTarget(szTarget, static_cast<std::size_t>(n));
    const std::size_t nSlash = strTarget.find_last_of('/');
    return strTarget.substr(nSlash == std::string::npos ? 0 : nSlash + 1) == "tty" ? 1 : 0;
}

}  // namespace

std::string GangPortMistake(const std::string& strPort)
{
    // COMn names its device; any other name is a path, taken by its bytes as
    // given (a name that is no UTF-8 would not survive the wide form).
    const std::string strDevice = IsUtf8(strPort) ? CSerialWnd::DevicePath(FromUtf8(strPort)) : strPort;
    struct stat st {};
    int nErrno = 0;
    if (stat(strDevice.c_str(), &st) != 0)
        nErrno = errno;
    else if (S_ISDIR(st.st_mode))
        nErrno = EISDIR;
    else if (!S_ISCHR(st.st_mode) || IsTerminalDevice(st.st_rdev) == 0)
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
