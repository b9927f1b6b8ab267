/*
 * Gives tests a disk that really runs full and files that really hit a size limit. One class
 * mounts a small tmpfs over a directory and can fill it up; the other lowers the process's file
 * size limit while it lives. Both undo their change in the destructor.
 */
#include "SmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

CSmallDisk::CSmallDisk(const std::string& strDir, std::size_t nBytes) : m_strDir(strDir)
{
    // Once per process: a mount namespace of its own, whose mounts no one else sees.
    static const int s_nPrivate = [] {
        // Needs the right to administer mounts; the result is kept, so a failure is not tried
        // again by later objects.
        if (unshare(CLONE_NEWNS) != 0)
            return errno;
        // A new namespace may still share mount events with its parent; making the whole tree
        // private keeps the tmpfs from showing up outside.
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    }();
    if (s_nPrivate != 0) {
        m_strWhy = std::string("no mount namespace of its own: ") + std::strerror(s_nPrivate);
        return;
    }
    const std::string strOptions = "size=" + std::to_string(nBytes) + ",mode=0755";
    if (mount("tmpfs", strDir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, strOptions.c_str()) != 0) {
        m_strWhy = std::string("tmpfs not mounted: ") + std::strerror(errno);
        return;
    }
    m_bMounted = true;
}

CSmallDisk::~CSmallDisk()
{
    if (m_bMounted)
        umount2(m_strDir.c_str(), MNT_DETACH);
}

bool CSmallDisk::Fill(const std::string& strName, std::size_t nLeft) const
{
    const int nFd = open((m_strDir + "/" + strName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (nFd < 0)
        return false;
    // Big pieces first, then ever smaller ones, down to what may be left.
    const std::string strBlock(65536, '#');
    // With nLeft 1000 the pieces go 65536, 32768 and so on to 1024; 512 ends the loop. Each size
    // repeats until a write fails or comes up short.
    for (std::size_t nPiece = strBlock.size(); nPiece > nLeft && nPiece > 0; nPiece /= 2) {
        while (write(nFd, strBlock.data(), nPiece) == static_cast<ssize_t>(nPiece)) {
        }
    }
    close(nFd);
    return true;
}

CFileSizeLimit::CFileSizeLimit(unsigned long long nBytes)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_nSavedCur = limit.rlim_cur;
    limit.rlim_cur = nBytes;
    // Ignored, the signal no longer ends the process, and a write past the limit fails with EFBIG
    // instead.
    m_pfnSavedXfsz = std::signal(SIGXFSZ, SIG_IGN);
    m_bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

CFileSizeLimit::~CFileSizeLimit()
{
    if (m_bSet) {
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit was lowered, so raising it again needs no privilege.
        limit.rlim_cur = m_nSavedCur;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, m_pfnSavedXfsz ? m_pfnSavedXfsz : SIG_DFL);
}
