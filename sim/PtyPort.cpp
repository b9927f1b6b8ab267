/*
 * Creates a pseudo-terminal pair and moves bytes through its master side. Open stores each
 * descriptor and the link as soon as it exists, so Close can undo a set-up that failed halfway,
 * and it serves the destructor too. The slave descriptor is held until Close, and WaitUntilRead
 * uses it to see what the client has yet to read.
 */
#include "PtyPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int WRITE_WAIT_MS = 200;

std::string Describe(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

CPtyPort::CPtyPort() : m_hMaster(-1), m_hSlave(-1) {}

CPtyPort::~CPtyPort() { Close(); }

bool CPtyPort::Open(const std::string& strLink, std::string& strError)
{
    Close();
    // Non-blocking, so a full queue makes write return EAGAIN instead of holding the thread.
    m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hMaster < 0) {
        strError = Describe("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0 ||
        ptsname_r(m_hMaster, name, sizeof name) != 0) {
        // Taken before Close, whose own calls can change errno.
        strError = Describe("pseudo-terminal set-up");
        Close();
        return false;
    }
    m_strSlavePath = name;
    m_hSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_hSlave < 0) {
        strError = Describe(name);
        Close();
        return false;
    }
    termios tio{};
    if (tcgetattr(m_hSlave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(m_hSlave, TCSANOW, &tio);
    }

    if (!strLink.empty()) {
        struct stat st{};
        // Only a stale link is replaced; a real file at that path is not ours to remove.
        if (lstat(strLink.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(strLink.c_str());
        if (::symlink(name, strLink.c_str()) != 0) {
            strError = Describe(strLink.c_str());
            Close();
            return false;
        }
        // Stored only once the link is made, so after a failed symlink Close leaves whatever is at
        // that path alone.
        m_strLink = strLink;
    }
    return true;
}

void CPtyPort::Close()
{
    if (!m_strLink.empty()) {
        char target[256];
        // readlink adds no terminator, so its returned length bounds the string. A link since
        // pointed at another terminal fails the comparison and stays.
        const ssize_t n = ::readlink(m_strLink.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_strSlavePath)
            ::unlink(m_strLink.c_str());
        m_strLink.clear();
    }
    if (m_hSlave >= 0)
        ::close(m_hSlave);
    if (m_hMaster >= 0)
        ::close(m_hMaster);
    // A second Close then finds nothing to release, and Read and Write see a closed port.
    m_hSlave = m_hMaster = -1;
}

int CPtyPort::Read(std::uint8_t* pBuffer, std::size_t nSize, int nTimeoutMs)
{
    if (m_hMaster < 0)
        return -1;
    pollfd pfd{m_hMaster, POLLIN, 0};
    const int nReady = ::poll(&pfd, 1, nTimeoutMs);
    if (nReady <= 0)
        return 0;
    const ssize_t n = ::read(m_hMaster, pBuffer, nSize);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // EIO or a hang-up while no slave is open: poll would report it at once
    // again, so wait a little instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, std::min(nTimeoutMs, 20))));
    return 0;
}

void CPtyPort::Write(const std::uint8_t* pBytes, std::size_t nCount)
{
    while (nCount > 0 && m_hMaster >= 0) {
        const ssize_t n = ::write(m_hMaster, pBytes, nCount);
        if (n > 0) {
            pBytes += n;
            nCount -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The wait starts afresh whenever the queue fills again, so a slow client that keeps
        // reading loses nothing; one that makes no room for 200 ms loses the rest.
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{m_hMaster, POLLOUT, 0};
            if (::poll(&pfd, 1, WRITE_WAIT_MS) > 0 && (pfd.revents & POLLOUT))
                continue;
        }
        return;
    }
}

void CPtyPort::WaitUntilRead(std::chrono::milliseconds timeout)
{
    // The deadline includes the first 20 ms sleep, so a shorter timeout returns without looking at
    // the queue.
    const auto tpDeadline = std::chrono::steady_clock::now() + timeout;
    // Written bytes reach the slave's queue a moment after the write returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (m_hSlave >= 0 && std::chrono::steady_clock::now() < tpDeadline) {
        // Our own slave descriptor sees the client's input queue.
        int nPending = 0;
        // A failed query ends the wait too, as if all had been read.
        if (::ioctl(m_hSlave, TIOCINQ, &nPending) != 0 || nPending == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
