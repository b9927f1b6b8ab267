/*
 * Opens a pseudo-terminal pair and moves bytes over its master end under a deadline. The
 * constructor opens both descriptors, makes the master non-blocking and, if asked, puts the slave
 * into raw mode. Write and Read then loop around poll and a non-blocking call, working out the
 * time left anew as they go. A descriptor of -1 means closed, and the closing methods, the
 * destructor and the checks before use all rest on that.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error Failure(const std::string& strWhat)
{
    return std::runtime_error("pty: " + strWhat + ": " + std::strerror(errno));
}

// What is left until the deadline, rounded up: a wait of less than a
// millisecond still looks once.
int MsLeft(Clock::time_point tpDeadline)
{
    // With 0.3 ms left this gives 1; a deadline already passed gives a negative count, clamped to
    // 0. The cap of 60000 fits an int, and longer waits still work because the callers loop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(tpDeadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

}  // namespace

bool SetRawMode(int nFd)
{
    termios tio{};
    if (tcgetattr(nFd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    return tcsetattr(nFd, TCSANOW, &tio) == 0;
}

CPtyPair::CPtyPair(EPtyMode eMode)
{
    char szName[256] = {};
    if (openpty(&m_nMaster, &m_nSlave, szName, nullptr, nullptr) != 0)
        throw Failure("openpty");
    m_strSlavePath = szName;
    fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    fcntl(m_nSlave, F_SETFD, FD_CLOEXEC);
    // Adds the flag to those already set. Without it, a write to a full line could block past the
    // timeout given to Write.
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    if (eMode == EPtyMode::RAW && !SetRawMode(m_nSlave)) {
        // The message is built before Close, whose system calls may change errno. Close is called
        // by hand because a constructor that throws runs no destructor.
        const std::runtime_error error = Failure("raw mode for " + m_strSlavePath);
        Close();
        throw error;
    }
}

CPtyPair::~CPtyPair()
{
    Close();
}

void CPtyPair::Write(std::string_view bytes, std::chrono::milliseconds timeout)
{
    const auto tpDeadline = Clock::now() + timeout;
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        if (m_nMaster < 0)
            throw std::runtime_error("pty: write to " + m_strSlavePath + " after its master was closed");
        const ssize_t n = write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n > 0) {
            nDone += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            throw Failure("write to " + m_strSlavePath);
        // The line is full until the program reads.
        if (Clock::now() >= tpDeadline)
            throw std::runtime_error("pty: " + m_strSlavePath + " took " + std::to_string(nDone) + " of " +
                                     std::to_string(bytes.size()) + " bytes in time");
        pollfd pfd{m_nMaster, POLLOUT, 0};
        // Waits for room at most 10 ms at a time, then tries the write again whatever poll
        // returned.
        poll(&pfd, 1, std::min(MsLeft(tpDeadline), 10));
    }
}

std::string CPtyPair::Read(std::chrono::milliseconds timeout, std::size_t want)
{
    std::string strOut;
    const auto tpDeadline = Clock::now() + timeout;
    for (bool bFirst = true; strOut.size() < want && m_nMaster >= 0; bFirst = false) {
        const int nLeft = MsLeft(tpDeadline);
        if (nLeft == 0 && !bFirst)
            break;
        pollfd pfd{m_nMaster, POLLIN, 0};
        const int nReady = poll(&pfd, 1, nLeft);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0) {
            // A look without time found nothing, so the read is over; otherwise the loop goes
            // round and works out the time left again.
            if (nLeft == 0)
                break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(m_nMaster, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;  // EIO: nobody holds the slave any more
        strOut.append(buffer, static_cast<std::size_t>(n));
    }
    return strOut;
}

std::size_t CPtyPair::SlavePending() const
{
    int n = 0;
    if (m_nSlave < 0 || ioctl(m_nSlave, FIONREAD, &n) != 0)
        throw Failure("FIONREAD on " + m_strSlavePath);
    return static_cast<std::size_t>(n);
}

termios CPtyPair::SlaveSettings() const
{
    termios tio{};
    if (m_nSlave < 0 || tcgetattr(m_nSlave, &tio) != 0)
        throw Failure("tcgetattr on " + m_strSlavePath);
    return tio;
}

void CPtyPair::CloseMaster()
{
    if (m_nMaster >= 0)
        close(m_nMaster);
    // With -1 a second call does nothing, so a descriptor number reused elsewhere in the meantime
    // is not closed.
    m_nMaster = -1;
}

void CPtyPair::Close()
{
    CloseMaster();
    if (m_nSlave >= 0)
        close(m_nSlave);
    m_nSlave = -1;
}
