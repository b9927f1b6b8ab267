// COutStream: output to a descriptor that never holds the thread writing it.
//
// A reader that stops reading (a pipe nobody reads, a terminal held with
// Ctrl-S, a parent process that hangs) must not stop a download, keep the
// port, or keep a watchdog or a signal from being acted on. So a write only
// queues the text and hands the descriptor what it takes at once; the rest
// goes out with the next write or Drain, which the owner calls in every
// slice of its waits. Nothing here ever blocks on the reader.
//
// The descriptor is written without blocking: a pipe, a FIFO or a terminal
// through a description of its own opened non-blocking (/proc/self/fd/N),
// so the flags of the one the shell or the parent shares are left alone; a
// socket with MSG_DONTWAIT; a regular file as it is (it waits for no reader).
// Where no description of its own can be had, a write goes only when poll()
// says the descriptor takes it, a pipe's atomic size at a time.
//
// A stream stalls when text has waited for STALL_LIMIT without a byte being
// taken. What follows depends on what the stream is for:
//   - FAIL (data: standard output, a log): the stream has failed for good, as
//     it would on a full disk; the queue is dropped and nothing more is
//     written. Too much waiting (QUEUE_LIMIT) fails it too.
//   - DROP (messages for people: standard error): the queue is dropped and
//     counted; later text goes out only when the descriptor takes it at
//     once, and the first that does is preceded by a note of what was lost.
// A write error (EPIPE: the reader is gone, ENOSPC) fails either kind.
//
// Finish, at the end, waits for the queue to go out, at most until the
// stream stalls, polling at most 20 ms at a time so that stop() (a signal)
// is seen at once.
//
// Threads: every call may come from any thread (the engine's trace writes
// standard error from its timer thread); a guard is held only around
// non-blocking calls, never across a wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class COutStream {
public:
    enum class EOnStall { FAIL, DROP };
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds STALL_LIMIT{5000};
    static constexpr std::size_t QUEUE_LIMIT = std::size_t{4} << 20;

    // nFd is closed by the destructor only when bOwnFd.
    COutStream(int nFd, EOnStall eOnStall, bool bOwnFd = false);
    virtual ~COutStream();

    COutStream(const COutStream&) = delete;
    COutStream& operator=(const COutStream&) = delete;

    // Queues the text and writes what the descriptor takes now. False once
    // the stream has failed (FAIL), or when the text was dropped (DROP).
    bool Write(std::string_view text);
    // Writes what is queued, as far as the descriptor takes it now, and
    // notes a stall.
    void Drain();
    // Waits until the queue is out, the stream fails or stalls, or stop()
    // holds (may be empty). True when nothing was lost at all.
    bool Finish(const std::function<bool()>& stop);

    bool Failed() const;
    // Why it failed: the error's text, "nothing read it for 5 s", ...; "" while it has not.
    std::string Problem() const;
    // The error number of a failed write; 0 for a stall, too much waiting, or no failure.
    int Errno() const;
    // Writes dropped (DROP) since the start.
    long Lost() const;
    bool Empty() const;
    int Fd() const { return m_nFd; }

    // The note written before the first text after a loss; the default says
    // how many lines were lost.
    void SetLostNote(std::function<std::string(long nLost)> note);
    // Tests: a shorter stall limit.
    void SetStallLimit(std::chrono::milliseconds limit);
    // Forgets failures and what waits, and looks at the descriptor afresh at
    // the next write (a test that put another file behind it).
    void Reset();

private:
    enum class EFailure { NONE, WRITE_ERROR, STALLED, OVERFULL };

    void OpenLocked();
    void DrainLocked(Clock::time_point now);
    bool ResumeLocked();
    long WriteSome(const char* pData, std::size_t nSize);  // bytes taken, 0 when none now, -1 on an error
    void FailLocked(EFailure eFailure, int nErrno);
    void DropLocked();
    void CloseWriteFd();
    // Waits up to nMs for the descriptor to take bytes (Finish's slice).
    static void AwaitTaker(int nFd, int nMs);

    const int m_nFd;
    const EOnStall m_eOnStall;
    const bool m_bOwnFd;

    mutable std::mutex m_lock;
    bool m_bOpened = false;
    int m_nWriteFd = -1;
    bool m_bOwnWriteFd = false;
    bool m_bSocket = false;
    bool m_bPollFirst = false;
    std::deque<std::string> m_queue;
    std::size_t m_nQueued = 0;
    std::size_t m_nHeadDone = 0;     // bytes of the queue's first text already written
    Clock::time_point m_tpProgress;  // the last byte taken, or the queue's filling from empty
    EFailure m_eFailure = EFailure::NONE;
    int m_nErrno = 0;
    bool m_bStalled = false;  // DROP: lost text not noted yet
    bool m_bTorn = false;     // DROP: a line was cut off in its middle by the stall
    long m_nLost = 0;
    long m_nLostNoted = 0;
    std::chrono::milliseconds m_stallLimit = STALL_LIMIT;
    std::function<std::string(long)> m_note;
};

// The process's standard output (FAIL) and standard error (DROP), made at
// first use and never destroyed, so that a thread may write them up to the
// process's end.
COutStream& StandardOutput();
COutStream& StandardError();
