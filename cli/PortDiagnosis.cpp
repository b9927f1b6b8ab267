#include "PortDiagnosis.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string DiagnosePortFailure(const std::string& strDevicePath)
{
    struct stat st {};
    if (stat(strDevicePath.c_str(), &st) != 0)
        return std::string("The device ") + strDevicePath + " cannot be found (" + std::strerror(errno) + ")";

    const int fd = open(strDevicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return "The device " + strDevicePath + " is in use by another program";
        return std::string("The device ") + strDevicePath + " cannot be opened (" + std::strerror(errno) + ")";
    }
    std::string strReason;
    if (!isatty(fd)) {
        strReason = "The device " + strDevicePath + " is not a serial port";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        strReason = "The device " + strDevicePath + " is in use by another program";
    } else {
        strReason = "The device " + strDevicePath + " cannot be set up";
    }
    // Closing drops the lock that was only taken to look.
    close(fd);
    return strReason;
}
