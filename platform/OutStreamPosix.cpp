// COutStream's side of the system: what the descriptor is, a write that
// never waits, the short wait of Finish, the standard streams.
#include "OutStream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

COutStream::~COutStream()
{
    CloseWriteFd();
    if (m_bOwnFd && m_nFd >= 0)
        close(m_nFd);
}

void COutStream::CloseWriteFd()
{
    if (m_bOwnWriteFd && m_nWriteFd >= 0)
        close(m_nWriteFd);
    m_nWriteFd = -1;
    m_bOwnWriteFd = false;
}

void COutStream::OpenLocked()
{
    m_bOpened = true;
    m_nWriteFd = m_nFd;
    m_bSocket = false;
    m_bPollFirst = false;
    struct stat st {};
    if (m_nFd < 0 || fstat(m_nFd, &st) != 0)
        return;  // the first write says what is wrong
    // A file waits for no reader.
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return;
    if (S_ISSOCK(st.st_mode)) {
        m_bSocket = true;
        return;
    }
    const int nFlags = fcntl(m_nFd, F_GETFL);
    if (nFlags >= 0 && (nFlags & O_NONBLOCK) != 0)
        return;
    // A description of its own, non-blocking: the shared one (the shell's
    // terminal, the parent's pipe) keeps its flags.
    if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(m_nFd))) {
        const std::string strPath = "/proc/self/fd/" + std::to_string(m_nFd);
        const int nOwn = open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat own {};
        if (nOwn >= 0 && fstat(nOwn, &own) == 0 && SameFile(st, own)) {
            m_nWriteFd = nOwn;
            m_bOwnWriteFd = true;
            return;
        }
        if (nOwn >= 0)
            close(nOwn);
    }
    m_bPollFirst = true;
}

long COutStream::WriteSome(const char* pData, std::size_t nSize)
{
    for (;;) {
        ssize_t n;
        if (m_bSocket) {
            n = send(m_nWriteFd, pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            if (m_bPollFirst) {
                pollfd fd{m_nWriteFd, POLLOUT, 0};
                const int nReady = poll(&fd, 1, 0);
                if (nReady < 0 && errno == EINTR)
                    continue;
                if (nReady == 0)
                    return 0;
                // An error or hang-up shows in the write's result.
                if (nSize > PIPE_BUF)
                    nSize = PIPE_BUF;
            }
            n = write(m_nWriteFd, pData, nSize);
        }
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

void COutStream::AwaitTaker(int nFd, int nMs)
{
    pollfd fd{nFd, POLLOUT, 0};
    poll(&fd, 1, nMs);
}

COutStream& StandardOutput()
{
    static COutStream* s_pStream = new COutStream(STDOUT_FILENO, COutStream::EOnStall::FAIL);
    return *s_pStream;
}

COutStream& StandardError()
{
    static COutStream* s_pStream = new COutStream(STDERR_FILENO, COutStream::EOnStall::DROP);
    return *s_pStream;
}
