/*
 * Joins a fuzz target to the code under test through a pseudo-terminal: Write feeds the master,
 * WaitPending confirms the bytes have reached the slave, and DrainMaster discards the replies.
 * Failed system calls in opening, writing or counting end the run through FuzzFail.
 */
#include "FuzzPty.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "FuzzInput.h"

CFuzzPty::CFuzzPty()
{
    char name[256] = {};
    if (openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr) != 0)
        FuzzFail("openpty");
    termios tio{};
    tcgetattr(m_nSlave, &tio);
    // Raw mode, or the terminal layer would echo input, translate line ends and hold bytes back
    // until a line is complete.
    cfmakeraw(&tio);
    tcsetattr(m_nSlave, TCSANOW, &tio);
    m_strPath = name;
}

CFuzzPty::~CFuzzPty()
{
    close(m_nMaster);
    close(m_nSlave);
}

void CFuzzPty::Write(const std::string& strBytes)
{
    std::size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = write(m_nMaster, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;  // libFuzzer's own alarm may cut a write short
        if (n <= 0)
            FuzzFail("write to the pty master", std::strerror(errno));
        nDone += static_cast<std::size_t>(n);
    }
}

std::size_t CFuzzPty::Pending() const
{
    int n = 0;
    if (ioctl(m_nSlave, FIONREAD, &n) != 0)
        FuzzFail("FIONREAD");
    return static_cast<std::size_t>(n);
}

bool CFuzzPty::WaitPending(std::size_t nBytes) const
{
    // The terminal layer hands written bytes to the slave's queue a moment later.
    const auto tpDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Tests for equality, so a queue already holding more than nBytes also ends in the timeout
    // unless someone reads it down.
    while (Pending() != nBytes) {
        if (std::chrono::steady_clock::now() > tpDeadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void CFuzzPty::DrainMaster()
{
    char buffer[512];
    for (;;) {
        pollfd pfd{m_nMaster, POLLIN, 0};
        // The zero timeout makes poll return at once, and read runs only when poll reports
        // something, so an empty master does not block.
        if (poll(&pfd, 1, 0) <= 0 || read(m_nMaster, buffer, sizeof buffer) <= 0)
            return;
    }
}
