/*
 * Queues text for a descriptor, passes on what it takes at once and counts what gets dropped.
 * Write, Drain and Finish all go through DrainLocked, which opens the descriptor on first use,
 * writes the queue from the front and decides when a stall has lasted too long. Methods ending in
 * Locked expect the caller to hold m_lock; the mutex is not recursive, so they must not call the
 * public methods that take it. After a stall in DROP mode, ResumeLocked puts a loss note ahead of
 * the next text.
 */
#include "OutStream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int FINISH_SLICE_MS = 20;

// Rounds to the nearest tenth and leaves out a zero decimal: 5000 ms gives 50 tenths and "5 s",
// 1250 ms gives 13 and "1.3 s".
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

void COutStream::FailLocked(EFailure eFailure, int nErrno)
{
    // The first failure is the one Problem and Errno report; a later one must not replace it.
    if (m_eFailure == EFailure::NONE) {
        m_eFailure = eFailure;
        m_nErrno = nErrno;
    }
    DropLocked();
}

void COutStream::DropLocked()
{
    // Each queued text counts as one loss, a partly written head included. The head's progress
    // must be read before it is cleared, since it tells whether a line was cut.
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
    // The untaken rest of the note goes ahead of the waiting text. The head offset is 0 here,
    // because the drop that began the stall cleared it.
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
    // While stalled, text that the note could not precede is dropped at once, which raises m_nLost
    // and so lets Write report it.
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
        // A single byte taken restarts the stall clock, so a slow reader does not count as
        // stalled.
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
    // Exactly QUEUE_LIMIT bytes may wait. Beyond that, DROP refuses only the new text and keeps
    // the queue.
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
    // DrainLocked may drop the text just queued; a higher count afterwards shows it.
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
            // Copied under the lock, which is released before stop() and the wait so that other
            // threads can write meanwhile.
            nFd = m_nWriteFd;
        }
        if (stop && stop())
            return false;
        AwaitTaker(nFd, FINISH_SLICE_MS);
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

// Keeps the stall limit and the note function. Clearing m_bOpened makes the next non-empty Write
// open the descriptor again.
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
