/*
 * Runs a child process with its standard input and output on pipes and reads its output as lines
 * with a time limit. Start sets the process id and both descriptors, and -1 in any of them marks
 * that part as gone. ReadLine collects bytes in m_strPending, which carries over from call to
 * call, while Wait and the destructor reap the child.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

extern char** environ;

CChildProcess::~CChildProcess()
{
    CloseInput();
    if (m_nPid > 0) {
        // A child not yet reaped is killed first, so the wait that follows does not hang on it and
        // leaves no zombie.
        kill(m_nPid, SIGKILL);
        rusage usage{};
        wait4(m_nPid, nullptr, 0, &usage);
    }
    if (m_nOutFd >= 0)
        close(m_nOutFd);
}

bool CChildProcess::Start(const std::vector<std::string>& args)
{
    int anIn[2];
    int anOut[2];
    // Close-on-exec keeps these ends out of other children. A copy of the input's write end held
    // elsewhere would stop this child from seeing its input end. The dup2 copies made below do not
    // carry the flag.
    if (pipe2(anIn, O_CLOEXEC) != 0)
        return false;
    if (pipe2(anOut, O_CLOEXEC) != 0) {
        close(anIn[0]);
        close(anIn[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, anIn[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, anOut[1], STDOUT_FILENO);

    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    // The first argument must be a path, since posix_spawn does not search PATH.
    const int nResult = posix_spawn(&m_nPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here; with the output's write end still open in this process,
    // ReadLine would never see the end of the output.
    close(anIn[0]);
    close(anOut[1]);
    if (nResult != 0) {
        m_nPid = -1;
        close(anIn[1]);
        close(anOut[0]);
        return false;
    }
    m_nInFd = anIn[1];
    m_nOutFd = anOut[0];
    return true;
}

// Gives the next line without its break. False means the end of the output or the time limit, and
// pbTimedOut tells which.
bool CChildProcess::ReadLine(std::string& strLine, std::chrono::milliseconds timeout, bool* pbTimedOut)
{
    if (pbTimedOut)
        *pbTimedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines are given out before the time is checked. With "a\nb" pending, "a" is
        // returned and "b" waits for its break.
        const std::size_t nBreak = m_strPending.find('\n');
        if (nBreak != std::string::npos) {
            strLine = m_strPending.substr(0, nBreak);
            m_strPending.erase(0, nBreak + 1);
            return true;
        }
        if (m_nOutFd < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pbTimedOut)
                *pbTimedOut = true;
            return false;
        }
        pollfd pfd{m_nOutFd, POLLIN, 0};
        const int nReady = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_nOutFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The next pass finds no descriptor and returns false without the timeout mark.
            close(m_nOutFd);
            m_nOutFd = -1;
            continue;
        }
        m_strPending.append(buffer, static_cast<std::size_t>(n));
    }
}

void CChildProcess::CloseInput()
{
    if (m_nInFd >= 0) {
        close(m_nInFd);
        m_nInFd = -1;
    }
}

// Gives the raw wait status, not the exit code: an exit with 1 reads as 256 on Linux. It is -1
// without a child, on an error or when time runs out.
int CChildProcess::Wait(rusage& usage, std::chrono::milliseconds timeout)
{
    if (m_nPid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int nStatus = 0;
        const pid_t n = wait4(m_nPid, &nStatus, WNOHANG, &usage);
        if (n == m_nPid) {
            // Once reaped, the id may be given to another process, so the destructor must not
            // signal it.
            m_nPid = -1;
            return nStatus;
        }
        if (n < 0 && errno != EINTR)
            return -1;
        // Checked after wait4, so even a timeout of 0 looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SelfPath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length has to be passed.
    return std::string(path, static_cast<std::size_t>(n));
}
