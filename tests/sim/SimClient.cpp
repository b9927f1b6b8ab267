/*
 * Talks to a terminal device through a non-blocking descriptor, so that a test fails instead of
 * hanging when an answer stays away. Open has to succeed before bytes can be exchanged; it drops
 * any earlier descriptor first. The reading methods loop over ReadSome, which waits in poll no
 * longer than the caller's deadline and appends what came, and they differ in what ends the loop.
 * StripNoise reduces a text to the bytes that carry meaning.
 */
#include "SimClient.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

bool CSimClient::Open(const std::string& strPath)
{
    Close();
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps it
    // out of programs the test executes.
    m_hFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return m_hFd >= 0;
}

void CSimClient::Close()
{
    if (m_hFd >= 0)
        ::close(m_hFd);
    m_hFd = -1;
}

void CSimClient::Write(const std::string& strBytes)
{
    std::size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = ::write(m_hFd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n > 0) {
            nDone += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_hFd, POLLOUT, 0};
            ::poll(&pfd, 1, 50);
        } else {
            return;
        }
    }
}

namespace {

// One bounded poll and read; -1 when the line is gone.
int ReadSome(int hFd, std::string& strOut, Clock::time_point tpDeadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tpDeadline - Clock::now());
    pollfd pfd{hFd, POLLIN, 0};
    // The remaining time is clamped at 0 because a negative timeout makes poll wait without limit.
    // A timeout and an interrupted poll both count as nothing read, and the caller's loop checks
    // the clock.
    if (::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0)
        return 0;
    char buffer[512];
    const ssize_t n = ::read(hFd, buffer, sizeof buffer);
    if (n > 0) {
        strOut.append(buffer, static_cast<std::size_t>(n));
        return static_cast<int>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;
}

bool EndsWith(const std::string& str, const std::string& strEnd)
{
    return str.size() >= strEnd.size() && str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

}  // namespace

std::string CSimClient::ReadFor(std::chrono::milliseconds ms)
{
    std::string strOut;
    const auto tpDeadline = Clock::now() + ms;
    while (Clock::now() < tpDeadline) {
        if (ReadSome(m_hFd, strOut, tpDeadline) < 0)
            break;
    }
    return strOut;
}

std::string CSimClient::ReadUntil(const std::string& strEnd, std::chrono::milliseconds timeout)
{
    return ReadUntil([&](const std::string& str) { return EndsWith(str, strEnd); }, timeout);
}

std::string CSimClient::ReadUntil(const std::function<bool(const std::string&)>& fnDone,
                                  std::chrono::milliseconds timeout)
{
    std::string strOut;
    const auto tpDeadline = Clock::now() + timeout;
    // The condition is tested before the first read, so one that accepts an empty text returns at
    // once.
    while (!fnDone(strOut) && Clock::now() < tpDeadline) {
        if (ReadSome(m_hFd, strOut, tpDeadline) < 0)
            break;
    }
    return strOut;
}

bool CSimClient::WaitForHangup(std::chrono::milliseconds timeout)
{
    std::string strDiscard;
    const auto tpDeadline = Clock::now() + timeout;
    while (Clock::now() < tpDeadline) {
        if (ReadSome(m_hFd, strDiscard, tpDeadline) < 0)
            return true;
        // POLLHUP is reported without being asked for, and the zero timeout only looks at the
        // current state.
        pollfd pfd{m_hFd, POLLIN, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) != 0)
            return true;
    }
    return false;
}

bool IsNoiseByte(unsigned char c) { return c == 0 || c == '\r' || c == '\n' || c == '?' || c >= 0x80; }

std::string StripNoise(const std::string& str)
{
    std::string strOut;
    for (char c : str) {
        if (!IsNoiseByte(static_cast<unsigned char>(c)))
            strOut += c;
    }
    return strOut;
}
