#include "StdDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool MakeStandardDescriptorsSafe()
{
    for (int nFd = 0; nFd <= 2; ++nFd) {
        if (fcntl(nFd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: those below it are open by now.
        const int nNull = open("/dev/null", O_RDWR);
        if (nNull < 0)
            return false;
        if (nNull != nFd) {
            dup2(nNull, nFd);
            close(nNull);
        }
    }
    return true;
}
