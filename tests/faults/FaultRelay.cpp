/*
 * Relays bytes between a pty master and a board descriptor on one thread, with a queue for each
 * direction. Callers change the shared state under m_mutex, and where the relay thread should
 * react at once they write to an eventfd that ends its poll. Each pass of Run copies the state,
 * polls without the lock, then locks again and checks that the descriptors are still the same
 * before it moves bytes.
 */
#include "FaultRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Writes what the descriptor takes now; false when it is gone.
bool WriteSome(int nFd, std::string& strQueue)
{
    while (!strQueue.empty()) {
        const ssize_t n = write(nFd, strQueue.data(), strQueue.size());
        if (n > 0) {
            // Only the accepted part goes: if 100 bytes are queued and 60 are taken, the last 40
            // stay in order for the next try.
            strQueue.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

// Appends what is waiting; false when the descriptor is gone.
bool ReadSome(int nFd, std::string& strOut)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(nFd, buffer, sizeof buffer);
        if (n > 0) {
            strOut.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before the end or an error are already in strOut, so a false result can still
        // come with data.
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

CFaultRelay::CFaultRelay() : m_pPty(std::make_unique<CPtyPair>())
{
    m_strPortPath = m_pPty->SlavePath();
    m_nWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread starts last because Run uses the pty and the eventfd at once.
    m_thread = std::thread([this] { Run(); });
}

CFaultRelay::~CFaultRelay()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    Wake();
    // The join comes before the closing below: until then Run may still be polling the board and
    // the eventfd.
    m_thread.join();
    Detach();
    close(m_nWake);
}

bool CFaultRelay::Attach(const std::string& strBoardPath)
{
    // ReadSome reads until EAGAIN while Run holds the mutex, so a blocking descriptor would stall
    // the relay and its callers. A failed open leaves the present board attached.
    const int nBoard = open(strBoardPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nBoard < 0)
        return false;
    SetRawMode(nBoard);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nBoard >= 0)
            close(m_nBoard);
        m_nBoard = nBoard;
        // Bytes still queued were meant for the previous board and must not reach the new one.
        m_strToBoard.clear();
    }
    Wake();
    return true;
}

void CFaultRelay::Detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nBoard >= 0)
        close(m_nBoard);
    m_nBoard = -1;
    m_strToBoard.clear();
}

void CFaultRelay::Inject(const std::string& strBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strToProgrammer += strBytes;
    }
    Wake();
}

void CFaultRelay::InjectOnNextFromProgrammer(const std::string& strBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strOnNext = strBytes;
}

void CFaultRelay::Cut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCut = true;
    }
    Wake();
    // The relay thread closes the pty when it sees the flag; wait for that, so
    // that the programmer's device is gone when this returns.
    for (int i = 0; i < 1000; ++i) {
        {
            // The lock is taken anew for each look, so that the relay thread can get it in
            // between. The wait ends after 1000 sleeps of 1 ms, about a second.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_pPty)
                return;
        }
        usleep(1000);
    }
}

std::size_t CFaultRelay::PendingToProgrammer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strToProgrammer.size();
}

void CFaultRelay::Wake()
{
    eventfd_write(m_nWake, 1);
}

void CFaultRelay::Run()
{
    for (;;) {
        pollfd fds[3];
        int nMaster, nBoard;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                return;
            if (m_bCut && m_pPty) {
                m_pPty.reset();
                m_strToProgrammer.clear();
            }
            // poll skips a negative descriptor, so a cut line or an absent board needs no special
            // case.
            nMaster = m_pPty ? m_pPty->Master() : -1;
            nBoard = m_nBoard;
            // POLLOUT is asked for only with bytes queued; a writable descriptor would otherwise
            // end each poll at once and keep the thread spinning.
            fds[0] = {nMaster, static_cast<short>(POLLIN | (m_strToProgrammer.empty() ? 0 : POLLOUT)), 0};
            fds[1] = {nBoard, static_cast<short>(POLLIN | (m_strToBoard.empty() ? 0 : POLLOUT)), 0};
            fds[2] = {m_nWake, POLLIN, 0};
        }
        if (poll(fds, 3, 50) < 0 && errno != EINTR)
            return;
        if (fds[2].revents & POLLIN) {
            eventfd_t n;
            // One read sets the counter back to zero, however many wakes were added up in it.
            eventfd_read(m_nWake, &n);
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        if ((m_pPty ? m_pPty->Master() : -1) != nMaster || m_nBoard != nBoard)
            continue;  // swapped or cut meanwhile: poll again on what is there now
        if (nMaster >= 0 && (fds[0].revents & POLLIN)) {
            std::string strFrom;
            ReadSome(nMaster, strFrom);
            if (!strFrom.empty()) {
                m_nFromProgrammer += strFrom.size();
                // Queued before the board is given these bytes, so the injected text comes ahead
                // of the board's answer to them. It is used once.
                m_strToProgrammer += m_strOnNext;
                m_strOnNext.clear();
                if (nBoard >= 0)
                    m_strToBoard += strFrom;
            }
        }
        if (nBoard >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A board that hangs up (its pty closed) is let go.
            const std::size_t nBefore = m_strToProgrammer.size();
            const bool bGone = !ReadSome(nBoard, m_strToProgrammer) || (fds[1].revents & (POLLHUP | POLLERR));
            // The queue may already hold injected bytes, so only its growth counts: from 10 to 25
            // bytes means 15 from the board.
            m_nFromBoard += m_strToProgrammer.size() - nBefore;
            if (bGone) {
                close(nBoard);
                // Clearing the local copy too keeps the write step below off the closed
                // descriptor.
                m_nBoard = nBoard = -1;
                m_strToBoard.clear();
            }
        }
        if (nMaster >= 0)
            WriteSome(nMaster, m_strToProgrammer);
        if (nBoard >= 0 && !WriteSome(nBoard, m_strToBoard)) {
            close(nBoard);
            m_nBoard = -1;
            m_strToBoard.clear();
        }
    }
}
