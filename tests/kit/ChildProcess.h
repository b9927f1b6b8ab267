// A program run as a child process by the tests and the benchmark: its
// standard descriptors each inherited, on /dev/null, a pipe, a file, a
// pseudo-terminal, or closed; its environment this process's with changes;
// every wait bounded, and a child still running when the object goes killed
// and reaped.
//
// Threads: one object belongs to one thread. The captured output is read only
// while that thread polls, reads a line or waits; a child that writes much
// and is never read blocks in its write (it does not fail).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What one of the child's standard descriptors becomes.
enum class EChildIo {
    INHERIT,   // this process's own
    NUL,       // /dev/null
    PIPE,      // a pipe: standard input held here until CloseInput, output collected here
    FILE,      // the file strFile: read for input; for output created (0600) and truncated
    CLOSED,    // closed: the program starts without it
    TERMINAL,  // output only: a pseudo-terminal of 100 columns and 30 rows, collected here
    STDOUT,    // standard error only: the same as standard output, in order with it
};

struct SChildIo {
    EChildIo eIo = EChildIo::INHERIT;
    std::string strFile;
};

struct SChildOptions {
    SChildIo in{EChildIo::NUL, {}};
    SChildIo out{EChildIo::PIPE, {}};
    SChildIo err{EChildIo::PIPE, {}};
    // "NAME=VALUE" sets a variable, "NAME" alone removes it; the rest of the
    // environment is this process's.
    std::vector<std::string> env;
};

// How a child ended.
struct SChildExit {
    bool bEnded = false;       // reaped
    bool bHung = false;        // killed by Kill(): it did not end by itself in time
    int nExitCode = -1;        // when it exited
    int nSignal = 0;           // when a signal ended it
    double dSeconds = 0.0;     // from the start to the end
    double dAfterSignal = -1.0;  // from the first Signal() to the end, -1 without one

    bool Exited(int nCode) const { return bEnded && !bHung && nSignal == 0 && nExitCode == nCode; }
    // The exit code, 128 + the signal that ended it, or -1 while it has not ended.
    int Code() const;
    // "exit 3", "killed by signal 15", "hung", "running".
    std::string Describe() const;
};

class CChildProcess {
public:
    CChildProcess() = default;
    virtual ~CChildProcess();  // kills and reaps a child still running

    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts args[0] (a path) with the arguments; false, with Error() saying
    // why, when it cannot be started.
    bool Start(const std::vector<std::string>& args, const SChildOptions& options = {});
    const std::string& Error() const { return m_strError; }
    pid_t Pid() const { return m_nPid; }
    bool Running() const { return m_nPid > 0; }

    // Collects what the child has written, waiting at most the time for
    // something to come (looking at least once), and reaps the child once it
    // has ended. True while it runs.
    bool Poll(std::chrono::milliseconds timeout);
    // All the child wrote to a captured standard output or error so far.
    const std::string& Out() const { return m_strOut; }
    const std::string& Err() const { return m_strErr; }
    // The next line of standard output, without its LF. False when the output
    // ends or the time is up first (then *pbTimedOut); strLine then holds what
    // came of the line.
    bool ReadLine(std::string& strLine, std::chrono::milliseconds timeout, bool* pbTimedOut = nullptr);

    // Closes a piped standard input: the child reads its end (a stop signal).
    void CloseInput();

    // Sends a signal; the first one is remembered for dAfterSignal.
    void Signal(int nSignal);
    // Until the child ends or the time is up, collecting its output and
    // calling whileRunning (when given) about every 2 ms. True when it ended.
    bool WaitFor(std::chrono::milliseconds timeout, const std::function<void()>& whileRunning = {});
    // SIGKILL and reap a child still running, which then counts as hung.
    void Kill();
    // WaitFor, then Kill: the end, bounded.
    const SChildExit& Finish(std::chrono::milliseconds timeout, const std::function<void()>& whileRunning = {});
    const SChildExit& Exit() const { return m_exit; }

private:
    void Collect();
    bool Reap(bool bBlock);
    void CloseAll();

    pid_t m_nPid = -1;
    std::string m_strError;
    int m_nIn = -1;    // the write end of a piped standard input
    int m_nOut = -1;   // the read end (pipe or terminal master) of a captured standard output
    int m_nErr = -1;   // the same for standard error
    int m_nOutTerminal = -1;  // a terminal's slave, held until the end: its master then keeps what was written
    int m_nErrTerminal = -1;
    std::string m_strOut;
    std::string m_strErr;
    std::size_t m_nLineAt = 0;  // how much of m_strOut ReadLine has handed out
    std::chrono::steady_clock::time_point m_tpStart{};
    std::chrono::steady_clock::time_point m_tpSignal{};
    bool m_bSignalled = false;
    SChildExit m_exit;
};

// The path of the running executable (for a program that runs itself again).
std::string SelfPath();
