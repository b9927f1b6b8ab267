/*
 * Starts a program with posix_spawn, collects its output through non-blocking descriptors and
 * records how it ended. Start opens the ends and hands the child its side; after that Poll waits
 * for output, drains it and tries to reap, and ReadLine and WaitFor are loops around Poll with a
 * deadline. m_nPid is positive exactly while a child is unreaped, and Reap is the step that turns
 * it back to -1 and fills m_exit. Output stays in memory after the child has gone, until the next
 * Start.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait in WaitFor, and so about the interval between two calls of whileRunning.
constexpr int SLICE_MS = 2;
constexpr unsigned short TERMINAL_COLUMNS = 100;
constexpr unsigned short TERMINAL_ROWS = 30;

// The steady clock is used so that a change of the system time does not alter the measured
// durations.
double Since(Clock::time_point tp)
{
    return std::chrono::duration<double>(Clock::now() - tp).count();
}

void CloseFd(int& nFd)
{
    if (nFd >= 0)
        close(nFd);
    // With -1 stored, closing the same member again does nothing, which lets the clean-up paths
    // overlap.
    nFd = -1;
}

// Appends what waits on the descriptor; closes it at its end (or a
// terminal's EIO once its slave is gone).
void Drain(int& nFd, std::string& strText)
{
    char buffer[4096];
    while (nFd >= 0) {
        const ssize_t n = read(nFd, buffer, sizeof buffer);
        if (n > 0) {
            strText.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // Reached at the end of the data and on errors other than EINTR and EAGAIN. The -1 this
        // leaves is how ReadLine learns that no more output will come.
        CloseFd(nFd);
    }
}

// The environment with the changes: "NAME=VALUE" sets, "NAME" removes.
std::vector<std::string> Environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** ppEntry = environ; *ppEntry; ++ppEntry)
        env.emplace_back(*ppEntry);
    for (const std::string& strChange : changes) {
        const std::string strName = strChange.substr(0, strChange.find('='));
        // The "=" belongs to the comparison, so that a change to PATH does not remove PATHEXT. Old
        // entries go before the new one is added, so a name does not appear twice.
        std::erase_if(env, [&](const std::string& strEntry) { return strEntry.rfind(strName + "=", 0) == 0; });
        if (strChange.find('=') != std::string::npos)
            env.push_back(strChange);
    }
    return env;
}

// A pipe or a terminal whose far end becomes the child's descriptor nTarget.
struct SEnds {
    int nHere = -1;      // kept in this process
    int nThere = -1;     // the child's, closed here once it runs
    int nTerminal = -1;  // a terminal's slave, held here until the end
};

bool OpenEnds(const SChildIo& io, bool bInput, SEnds& ends, std::string& strError)
{
    if (io.eIo == EChildIo::PIPE) {
        int fds[2];
        // Close-on-exec keeps the child from inheriting this side too. If it held the write end of
        // its own standard input, it would never see the end of it after CloseInput.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            strError = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        ends.nHere = bInput ? fds[1] : fds[0];
        ends.nThere = bInput ? fds[0] : fds[1];
        // Drain reads until EAGAIN, so the output side must not block.
        if (!bInput)
            fcntl(ends.nHere, F_SETFL, fcntl(ends.nHere, F_GETFL) | O_NONBLOCK);
    } else if (io.eIo == EChildIo::TERMINAL && !bInput) {
        // The size is set while opening, so the program sees it from its first query.
        winsize size{};
        size.ws_col = TERMINAL_COLUMNS;
        size.ws_row = TERMINAL_ROWS;
        if (openpty(&ends.nHere, &ends.nTerminal, nullptr, nullptr, &size) != 0) {
            strError = std::string("openpty: ") + std::strerror(errno);
            return false;
        }
        // openpty takes no close-on-exec flag, so it is set afterwards.
        fcntl(ends.nHere, F_SETFD, FD_CLOEXEC);
        fcntl(ends.nTerminal, F_SETFD, FD_CLOEXEC);
        fcntl(ends.nHere, F_SETFL, fcntl(ends.nHere, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void AddAction(posix_spawn_file_actions_t& actions, const SChildIo& io, const SEnds& ends, int nTarget)
{
    switch (io.eIo) {
    case EChildIo::INHERIT: break;
    case EChildIo::NUL:
        posix_spawn_file_actions_addopen(&actions, nTarget, "/dev/null", nTarget == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
    case EChildIo::PIPE: posix_spawn_file_actions_adddup2(&actions, ends.nThere, nTarget); break;
    case EChildIo::FILE:
        posix_spawn_file_actions_addopen(&actions, nTarget, io.strFile.c_str(),
                                         nTarget == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case EChildIo::CLOSED: posix_spawn_file_actions_addclose(&actions, nTarget); break;
    case EChildIo::TERMINAL: posix_spawn_file_actions_adddup2(&actions, ends.nTerminal, nTarget); break;
    // The actions run in the child in the order they were added. Standard output is already in
    // place when this one copies it to standard error.
    case EChildIo::STDOUT: posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, nTarget); break;
    }
}

}  // namespace

int SChildExit::Code() const
{
    if (!bEnded)
        return -1;
    // The convention of the shells: signal 15 gives 143. The exit code stays at -1 if waitpid
    // could not report a status.
    return nSignal != 0 ? 128 + nSignal : nExitCode;
}

std::string SChildExit::Describe() const
{
    // Asked first, because a child ended by Kill is also marked as ended and usually carries
    // signal 9.
    if (bHung)
        return "hung";
    if (!bEnded)
        return "running";
    if (nSignal != 0)
        return "killed by signal " + std::to_string(nSignal);
    return "exit " + std::to_string(nExitCode);
}

CChildProcess::~CChildProcess()
{
    CloseInput();
    if (Running()) {
        kill(m_nPid, SIGKILL);
        // Blocking is acceptable here, as SIGKILL was sent just before; without the wait a zombie
        // would remain.
        Reap(true);
    }
    CloseAll();
}

bool CChildProcess::Start(const std::vector<std::string>& args, const SChildOptions& options)
{
    if (Running() || args.empty()) {
        m_strError = args.empty() ? "no program" : "already running";
        return false;
    }
    // Reap leaves a piped input open, and output may be open as well, so descriptors of an earlier
    // child are closed before the members are set anew.
    CloseAll();
    m_strOut.clear();
    m_strErr.clear();
    m_nLineAt = 0;
    m_bSignalled = false;
    m_exit = SChildExit();
    m_strError.clear();

    SEnds in, out, err;
    // The first failure stops the chain. Ends opened up to then are closed in the common clean-up
    // below.
    bool bOk = OpenEnds(options.in, true, in, m_strError) && OpenEnds(options.out, false, out, m_strError) &&
               OpenEnds(options.err, false, err, m_strError);
    if (bOk) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        AddAction(actions, options.in, in, STDIN_FILENO);
        AddAction(actions, options.out, out, STDOUT_FILENO);
        AddAction(actions, options.err, err, STDERR_FILENO);

        // posix_spawn wants arrays of non-const pointers ending in a null. The copies own the text
        // and must stay unchanged until the call returns.
        std::vector<std::string> argStrings = args;
        std::vector<char*> argv;
        for (std::string& strArg : argStrings)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings = Environment(options.env);
        std::vector<char*> envp;
        for (std::string& strEntry : envStrings)
            envp.push_back(strEntry.data());
        envp.push_back(nullptr);

        m_tpStart = Clock::now();
        // The error comes back as the return value, not in errno. The path is used as it is,
        // without a search through PATH.
        const int rc = posix_spawn(&m_nPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // The pid is unspecified after a failed spawn; -1 keeps Running() false.
            m_nPid = -1;
            m_strError = args[0] + ": " + std::strerror(rc);
            bOk = false;
        }
    }
    // Done on success as well: as long as this process held the write end of an output pipe,
    // reading from it would never come to an end.
    for (SEnds* pEnds : {&in, &out, &err})
        CloseFd(pEnds->nThere);
    if (!bOk) {
        for (SEnds* pEnds : {&in, &out, &err}) {
            CloseFd(pEnds->nHere);
            CloseFd(pEnds->nTerminal);
        }
        return false;
    }
    m_nIn = in.nHere;
    m_nOut = out.nHere;
    m_nErr = err.nHere;
    m_nOutTerminal = out.nTerminal;
    m_nErrTerminal = err.nTerminal;
    return true;
}

void CChildProcess::Collect()
{
    Drain(m_nOut, m_strOut);
    Drain(m_nErr, m_strErr);
}

bool CChildProcess::Reap(bool bBlock)
{
    if (m_nPid <= 0)
        return true;
    int nStatus = 0;
    pid_t nDone;
    do
        nDone = waitpid(m_nPid, &nStatus, bBlock ? 0 : WNOHANG);
    while (nDone < 0 && errno == EINTR);
    // Zero comes only with WNOHANG and means that the child is still running.
    if (nDone == 0)
        return false;
    // Also set when waitpid fails, so that waiting loops finish; the exit code then stays -1 and
    // no signal is recorded.
    m_exit.bEnded = true;
    if (nDone == m_nPid) {
        if (WIFEXITED(nStatus))
            m_exit.nExitCode = WEXITSTATUS(nStatus);
        else if (WIFSIGNALED(nStatus))
            m_exit.nSignal = WTERMSIG(nStatus);
    }
    m_exit.dSeconds = Since(m_tpStart);
    if (m_bSignalled)
        m_exit.dAfterSignal = Since(m_tpSignal);
    // From here the pid may be given to another process, so it must not be signalled any more.
    m_nPid = -1;
    // What is left once the writer is gone; a terminal keeps it while its
    // slave is held, so that goes only after.
    Collect();
    // The master stays open for now. Once no other process holds the slave either, the next Drain
    // gets EIO and closes it.
    CloseFd(m_nOutTerminal);
    CloseFd(m_nErrTerminal);
    return true;
}

bool CChildProcess::Poll(std::chrono::milliseconds timeout)
{
    pollfd fds[2];
    nfds_t nCount = 0;
    for (int nFd : {m_nOut, m_nErr}) {
        if (nFd >= 0)
            fds[nCount++] = {nFd, POLLIN, 0};
    }
    // poll takes a negative time as endless, so a time below zero becomes 0, and one too large for
    // an int is cut to INT_MAX.
    const int nMs = static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
    // An interrupted wait only ends early.
    if (nCount > 0 || Running())
        poll(fds, nCount, nMs);
    // Reading comes before reaping, and Reap collects once more, so output written just before the
    // end is kept.
    Collect();
    return !Reap(false);
}

bool CChildProcess::ReadLine(std::string& strLine, std::chrono::milliseconds timeout, bool* pbTimedOut)
{
    if (pbTimedOut)
        *pbTimedOut = false;
    const auto tpDeadline = Clock::now() + timeout;
    for (;;) {
        // Lines are found by position and m_strOut is not shortened, so Out() still has all of it.
        // With "ab\ncd" the first call gives "ab" and moves the position to 3.
        const std::size_t nBreak = m_strOut.find('\n', m_nLineAt);
        if (nBreak != std::string::npos) {
            strLine = m_strOut.substr(m_nLineAt, nBreak - m_nLineAt);
            m_nLineAt = nBreak + 1;
            return true;
        }
        // The position does not move for an unfinished line. After a timeout the next call starts
        // with the same text again, now perhaps complete.
        strLine = m_strOut.substr(m_nLineAt);
        if (m_nOut < 0) {
            // The unfinished last line is handed out just once, with false; further calls give an
            // empty string.
            m_nLineAt = m_strOut.size();
            return false;
        }
        // Rounded up, so that 0.3 ms left becomes a wait of 1 ms and not a timeout before the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(tpDeadline - Clock::now());
        if (left.count() <= 0) {
            if (pbTimedOut)
                *pbTimedOut = true;
            return false;
        }
        Poll(left);
    }
}

void CChildProcess::CloseInput()
{
    CloseFd(m_nIn);
}

void CChildProcess::Signal(int nSignal)
{
    // This check matters: with m_nPid at -1, kill would send the signal to every process this one
    // may signal.
    if (!Running())
        return;
    kill(m_nPid, nSignal);
    // Later signals, such as a second and harder one, do not restart the time measured for
    // dAfterSignal.
    if (!m_bSignalled) {
        m_tpSignal = Clock::now();
        m_bSignalled = true;
    }
}

bool CChildProcess::WaitFor(std::chrono::milliseconds timeout, const std::function<void()>& whileRunning)
{
    const auto tpDeadline = Clock::now() + timeout;
    while (Running()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(tpDeadline - Clock::now());
        // One last look without waiting, so that a child which ended just before the deadline
        // still counts as ended.
        if (left.count() <= 0)
            return !Poll(std::chrono::milliseconds(0));
        if (!Poll(std::min(left, std::chrono::milliseconds(SLICE_MS))))
            break;
        if (whileRunning)
            whileRunning();
    }
    return true;
}

void CChildProcess::Kill()
{
    if (!Running())
        return;
    kill(m_nPid, SIGKILL);
    Reap(true);
    // Set after Reap, which fills in the other fields. It stays until the next Start resets
    // m_exit, and makes Exited() false for each code.
    m_exit.bHung = true;
}

const SChildExit& CChildProcess::Finish(std::chrono::milliseconds timeout, const std::function<void()>& whileRunning)
{
    // The reference returned below is to m_exit itself, so the next Start overwrites what the
    // caller sees through it.
    if (!WaitFor(timeout, whileRunning))
        Kill();
    return m_exit;
}

void CChildProcess::CloseAll()
{
    for (int* pFd : {&m_nIn, &m_nOut, &m_nErr, &m_nOutTerminal, &m_nErrTerminal})
        CloseFd(*pFd);
}

std::string SelfPath()
{
    char szPath[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0)
        return {};
    // readlink gives no terminating NUL, so the string is built from the returned length. A
    // failure gives an empty string.
    return std::string(szPath, static_cast<std::size_t>(n));
}
