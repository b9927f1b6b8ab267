#include "BoardChild.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

constexpr const char SELF_EXE[] = "/proc/self/exe";
constexpr std::size_t READ_CHUNK = 16 * 1024;
// Reads per call and pipe: a process that writes without pause cannot keep the loop on itself.
constexpr int READS_PER_CALL = 8;
// A process killed with SIGKILL is reaped at once unless it hangs in the kernel (a stuck device).
constexpr auto REAP_AFTER_KILL = std::chrono::milliseconds(500);

void CloseFd(int& nFd)
{
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(pid_t nParent, int nIn, int nOut, int nErr, char* const* argv)
{
    setpgid(0, 0);
    // The parent gone (even by SIGKILL), the board's process stops as on Ctrl-C.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != nParent)
        _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(nSignal, &standard, nullptr);
    if (dup2(nIn, STDIN_FILENO) < 0 || dup2(nOut, STDOUT_FILENO) < 0 || dup2(nErr, STDERR_FILENO) < 0)
        _exit(127);
    // Nothing else of the parent's reaches the board's process.
    close_range(3, ~0U, 0);
    execv(SELF_EXE, argv);
    _exit(127);
}

}  // namespace

std::string SChildEnd::Describe() const
{
    if (!bEnded)
        return "running";
    if (nSignal != 0) {
        const char* pszName = sigabbrev_np(nSignal);
        return "killed by signal " + std::to_string(nSignal) + (pszName ? std::string(" (SIG") + pszName + ")" : "");
    }
    return "exit " + std::to_string(nExitCode);
}

CBoardChild::~CBoardChild()
{
    if (Running()) {
        SignalGroup(SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + REAP_AFTER_KILL;
        while (!Reap() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CloseOut();
    CloseErr();
}

bool CBoardChild::Start(const std::vector<std::string>& args, std::string& strError)
{
    // Everything the child needs is made before fork: after it, no allocation.
    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const int nNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nNull < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        strError = std::string("cannot make its pipes (") + std::strerror(errno) + ")";
        for (int nFd : {nNull, out[0], out[1], err[0], err[1]})
            if (nFd >= 0)
                close(nFd);
        return false;
    }
    const pid_t nParent = getpid();
    const pid_t nPid = fork();
    if (nPid == 0)
        RunChild(nParent, nNull, out[1], err[1], argv.data());
    const int nForkErrno = errno;
    close(nNull);
    close(out[1]);
    close(err[1]);
    if (nPid < 0) {
        close(out[0]);
        close(err[0]);
        strError = std::string("cannot start its process (") + std::strerror(nForkErrno) + ")";
        return false;
    }
    // Both sides set the group: whichever runs first, a signal to it finds the group.
    setpgid(nPid, nPid);
    m_nPid = nPid;
    m_nOut = out[0];
    m_nErr = err[0];
    fcntl(m_nOut, F_SETFL, fcntl(m_nOut, F_GETFL) | O_NONBLOCK);
    fcntl(m_nErr, F_SETFL, fcntl(m_nErr, F_GETFL) | O_NONBLOCK);
    return true;
}

void CBoardChild::ReadOut(std::vector<std::string>& lines, int& nCut)
{
    char buffer[READ_CHUNK];
    for (int nRead = 0; m_nOut >= 0 && nRead < READS_PER_CALL; ++nRead) {
        const ssize_t n = read(m_nOut, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // The end: a line without its LF is no whole event.
            m_strPartial.clear();
            CloseOut();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!m_bCutting)
                    lines.push_back(std::move(m_strPartial));
                m_strPartial.clear();
                m_bCutting = false;
            } else if (!m_bCutting) {
                if (m_strPartial.size() >= MAX_LINE) {
                    m_strPartial.clear();
                    m_bCutting = true;
                    ++nCut;
                } else {
                    m_strPartial += c;
                }
            }
        }
    }
}

void CBoardChild::ReadErr()
{
    char buffer[READ_CHUNK];
    for (int nRead = 0; m_nErr >= 0 && nRead < READS_PER_CALL; ++nRead) {
        const ssize_t n = read(m_nErr, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            CloseErr();
            return;
        }
        m_strErrTail.append(buffer, static_cast<std::size_t>(n));
        if (m_strErrTail.size() > ERR_TAIL)
            m_strErrTail.erase(0, m_strErrTail.size() - ERR_TAIL);
    }
}

bool CBoardChild::Reap()
{
    if (m_end.bEnded)
        return true;
    if (m_nPid <= 0)
        return false;
    int nStatus = 0;
    const pid_t n = waitpid(m_nPid, &nStatus, WNOHANG);
    if (n == 0 || (n < 0 && errno == EINTR))
        return false;
    m_end.bEnded = true;
    if (n > 0 && WIFSIGNALED(nStatus))
        m_end.nSignal = WTERMSIG(nStatus);
    else if (n > 0 && WIFEXITED(nStatus))
        m_end.nExitCode = WEXITSTATUS(nStatus);
    return true;
}

void CBoardChild::SignalGroup(int nSignal)
{
    // A reaped process's number may be another's by now.
    if (Running())
        kill(-m_nPid, nSignal);
}

void CBoardChild::CloseOut()
{
    CloseFd(m_nOut);
}

void CBoardChild::CloseErr()
{
    CloseFd(m_nErr);
}
