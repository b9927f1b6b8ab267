/*
 * Opens files with O_NONBLOCK set, tells their kind by fstat on the descriptor, and has
 * MakeBlocking clear the flag for reads that should wait.
 */
#include "FileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int OpenForReading(const std::string& strPath)
{
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
    return open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int OpenForAppending(const std::string& strPath)
{
    // A FIFO without a reader fails here with ENXIO instead of blocking.
    return open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
}

bool KindOfOpenFile(int nFd, EFileKind& eKind)
{
    struct stat st {};
    if (fstat(nFd, &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        eKind = EFileKind::REGULAR;
    else if (S_ISDIR(st.st_mode))
        eKind = EFileKind::DIRECTORY;
    else if (S_ISFIFO(st.st_mode))
        eKind = EFileKind::FIFO;
    else if (S_ISCHR(st.st_mode))
        eKind = EFileKind::CHARACTER;
    else if (S_ISBLK(st.st_mode))
        eKind = EFileKind::BLOCK;
    else if (S_ISSOCK(st.st_mode))
        eKind = EFileKind::SOCKET;
    else
        eKind = EFileKind::OTHER;
    return true;
}

int MakeBlocking(int nFd)
{
    const int nFlags = fcntl(nFd, F_GETFL);
    // Clears O_NONBLOCK alone; the other status flags, such as O_APPEND, go back as read.
    if (nFlags < 0 || fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

std::string NameOfOpenFile(int nFd)
{
    return "/proc/self/fd/" + std::to_string(nFd);
}
