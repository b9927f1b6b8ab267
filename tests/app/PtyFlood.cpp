/*
 * Pours text into the master side of a pseudo-terminal from a worker thread until the duration
 * ends or Stop is called. Run works on its own copy of the text; the threads share the terminal
 * and two atomics, the stop flag going in and the byte count coming out.
 */
#include "PtyFlood.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

CPtyFlood::CPtyFlood() = default;

CPtyFlood::~CPtyFlood()
{
    Stop();
}

void CPtyFlood::Start(const std::string& strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration)
{
    // An earlier run is joined before the flag is cleared, or its thread could miss the stop;
    // assigning to a thread still joinable would also end the program.
    Stop();
    m_bStop = false;
    m_thread = std::thread([this, strText, nBytesPerSecond, duration] { Run(strText, nBytesPerSecond, duration); });
}

void CPtyFlood::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CPtyFlood::Run(std::string strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + duration;
    // Enough text in one piece for 20 ms of the rate, or 64 KB unpaced.
    std::string strPiece;
    while (strPiece.size() < 65536)
        strPiece += strText;
    std::size_t nOffset = 0;
    std::size_t nSent = 0;
    while (!m_bStop && Clock::now() < end) {
        std::size_t nDue = strPiece.size();
        if (nBytesPerSecond != 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            // At 10000 bytes per second, 50 ms in, the target is 500; with 300 sent, 200 are due,
            // so a late turn catches up.
            const std::size_t nTarget = static_cast<std::size_t>(elapsed.count() * static_cast<double>(nBytesPerSecond) / 1e6);
            nDue = nTarget > nSent ? nTarget - nSent : 0;
        }
        pollfd pfd{m_pty.Master(), static_cast<short>(POLLIN | (nDue > 0 ? POLLOUT : 0)), 0};
        ::poll(&pfd, 1, nBytesPerSecond != 0 && nDue == 0 ? 2 : 10);
        if (pfd.revents & POLLIN) {
            char sink[4096];
            while (::read(m_pty.Master(), sink, sizeof sink) > 0) {
            }
        }
        if (nDue == 0 || !(pfd.revents & POLLOUT))
            continue;
        const std::size_t nChunk = std::min(nDue, strPiece.size() - nOffset);
        const ssize_t n = ::write(m_pty.Master(), strPiece.data() + nOffset, nChunk);
        if (n > 0) {
            nSent += static_cast<std::size_t>(n);
            // The piece is whole copies of the text, so an offset below one text's length goes on
            // at the right character.
            nOffset = (nOffset + static_cast<std::size_t>(n)) % strText.size();
            m_nWritten = nSent;
        }
    }
}
