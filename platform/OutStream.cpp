#include "OutStream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int FINISH_SLICE_MS = 20;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

std::string SecondsText(std::chrono::milliseconds limit)
{
    const long nTenths = static_cast<long>((limit.count() + 50) / 100);
    return nTenths % 10 == 0 ? std::to_string(nTenths / 10) + " s"
                             : std::to_string(nTenths / 10) + "." + std::to_string(nTenths % 10) + " s";
}

}  // namespace

COutStream::COutStream(int nFd, EOnStall eOnStall, bool bOwnFd) : m_nFd(nFd), m_eOnStall(eOnStall), m_bOwnFd(bOwnFd)
{
}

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

void COutStream::FailLocked(EFailure eFailure, int nErrno)
{
    if (m_eFailure == EFailure::NONE) {
        m_eFailure = eFailure;
        m_nErrno = nErrno;
    }
    DropLocked();
}

void COutStream::DropLocked()
{
    m_nLost += static_cast<long>(m_queue.size());
    m_bTorn = m_bTorn || m_nHeadDone > 0;
    m_queue.clear();
    m_nQueued = 0;
    m_nHeadDone = 0;
}

bool COutStream::ResumeLocked()
{
    // Lost text is noted before what follows it, and only once the reader takes something again.
    std::string strNote = m_bTorn ? "\n" : "";
    const long nLost = m_nLost - m_nLostNoted;
    strNote += m_note ? m_note(nLost)
                      : "[" + std::to_string(nLost) + " lines were lost here: nothing read them for " +
                            SecondsText(m_stallLimit) + "]\n";
    const long n = WriteSome(strNote.data(), strNote.size());
    if (n < 0) {
        FailLocked(EFailure::WRITE_ERROR, errno);
        return false;
    }
    if (n == 0)
        return false;
    m_bStalled = false;
    m_bTorn = false;
    m_nLostNoted = m_nLost;
    if (static_cast<std::size_t>(n) < strNote.size()) {
        m_queue.push_front(strNote.substr(static_cast<std::size_t>(n)));
        m_nQueued += m_queue.front().size();
    }
    return true;
}

void COutStream::DrainLocked(Clock::time_point now)
{
    if (!m_bOpened)
        OpenLocked();
    if (m_eFailure != EFailure::NONE) {
        DropLocked();
        return;
    }
    if (m_bStalled && !m_queue.empty() && !ResumeLocked()) {
        DropLocked();
        return;
    }
    while (!m_queue.empty()) {
        std::string& strHead = m_queue.front();
        const long n = WriteSome(strHead.data() + m_nHeadDone, strHead.size() - m_nHeadDone);
        if (n < 0) {
            FailLocked(EFailure::WRITE_ERROR, errno);
            return;
        }
        if (n == 0)
            break;
        m_tpProgress = now;
        m_nHeadDone += static_cast<std::size_t>(n);
        if (m_nHeadDone == strHead.size()) {
            m_nQueued -= strHead.size();
            m_queue.pop_front();
            m_nHeadDone = 0;
        }
    }
    if (m_queue.empty() || now - m_tpProgress < m_stallLimit)
        return;
    if (m_eOnStall == EOnStall::FAIL) {
        FailLocked(EFailure::STALLED, 0);
        return;
    }
    m_bStalled = true;
    DropLocked();
}

bool COutStream::Write(std::string_view text)
{
    if (text.empty())
        return !Failed();
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bOpened)
        OpenLocked();
    if (m_eFailure != EFailure::NONE) {
        ++m_nLost;
        return false;
    }
    if (m_nQueued + text.size() > QUEUE_LIMIT) {
        if (m_eOnStall == EOnStall::FAIL) {
            FailLocked(EFailure::OVERFULL, 0);
        } else {
            ++m_nLost;
        }
        return false;
    }
    // The wait for the reader begins when the first text waits.
    if (m_queue.empty())
        m_tpProgress = now;
    m_queue.emplace_back(text);
    m_nQueued += text.size();
    const long nLostBefore = m_nLost;
    DrainLocked(now);
    return m_eFailure == EFailure::NONE && m_nLost == nLostBefore;
}

void COutStream::Drain()
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bOpened && (!m_queue.empty() || m_bStalled))
        DrainLocked(now);
}

bool COutStream::Finish(const std::function<bool()>& stop)
{
    for (;;) {
        int nFd;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bOpened && !m_queue.empty())
                DrainLocked(Clock::now());
            if (m_queue.empty())
                return m_eFailure == EFailure::NONE && !m_bStalled && m_nLost == m_nLostNoted;
            nFd = m_nWriteFd;
        }
        if (stop && stop())
            return false;
        pollfd fd{nFd, POLLOUT, 0};
        poll(&fd, 1, FINISH_SLICE_MS);
    }
}

bool COutStream::Failed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_eFailure != EFailure::NONE;
}

std::string COutStream::Problem() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    switch (m_eFailure) {
    case EFailure::NONE: return std::string();
    case EFailure::WRITE_ERROR: return std::strerror(m_nErrno);
    case EFailure::STALLED: return "nothing read it for " + SecondsText(m_stallLimit);
    case EFailure::OVERFULL: return "more than " + std::to_string(QUEUE_LIMIT >> 20) + " MB waited for its reader";
    }
    return std::string();
}

int COutStream::Errno() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_eFailure == EFailure::WRITE_ERROR ? m_nErrno : 0;
}

long COutStream::Lost() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nLost;
}

bool COutStream::Empty() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.empty();
}

void COutStream::SetLostNote(std::function<std::string(long nLost)> note)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_note = std::move(note);
}

void COutStream::SetStallLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stallLimit = limit;
}

void COutStream::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    CloseWriteFd();
    m_bOpened = false;
    m_queue.clear();
    m_nQueued = 0;
    m_nHeadDone = 0;
    m_eFailure = EFailure::NONE;
    m_nErrno = 0;
    m_bStalled = false;
    m_bTorn = false;
    m_nLost = 0;
    m_nLostNoted = 0;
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
