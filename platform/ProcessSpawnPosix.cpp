#include "ProcessSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr auto REAP_POLL = std::chrono::milliseconds(5);
// A process killed with SIGKILL is reaped at once unless it hangs in the kernel (a stuck device).
constexpr auto REAP_AFTER_KILL = std::chrono::milliseconds(500);

void CloseFd(int& nFd)
{
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}

// What the child needs, made before the fork: after it, no allocation.
struct SChildPlan {
    pid_t nParent = 0;
    int anStream[3] = {-1, -1, -1};  // what becomes 0, 1 and 2; -1: the parent's own
    int nExecError = -1;             // the pipe that carries exec's errno back
    bool bOwnGroup = false;
    const char* pszProgram = nullptr;
    char* const* argv = nullptr;
};

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(SChildPlan& plan)
{
    if (plan.bOwnGroup)
        setpgid(0, 0);
    // The parent gone (even by SIGKILL), the child stops as on Ctrl-C.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != plan.nParent)
        _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(nSignal, &standard, nullptr);
    // Out of the way of 0, 1 and 2 first (a parent started with one of them
    // closed had it handed out again), so no dup2 overwrites a source.
    for (int* pnFd : {&plan.anStream[0], &plan.anStream[1], &plan.anStream[2], &plan.nExecError}) {
        if (*pnFd >= 0 && *pnFd <= STDERR_FILENO && (*pnFd = fcntl(*pnFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0)
            _exit(127);
    }
    for (int nTarget = 0; nTarget <= STDERR_FILENO; ++nTarget) {
        if (plan.anStream[nTarget] >= 0 && dup2(plan.anStream[nTarget], nTarget) < 0)
            _exit(127);
    }
    // Nothing else of the parent's reaches the child; the error pipe is
    // close-on-exec and goes with a successful exec.
    close_range(STDERR_FILENO + 1, static_cast<unsigned>(plan.nExecError) - 1, 0);
    close_range(static_cast<unsigned>(plan.nExecError) + 1, ~0U, 0);
    execv(plan.pszProgram, plan.argv);
    const int nErrno = errno;
    [[maybe_unused]] const ssize_t n = write(plan.nExecError, &nErrno, sizeof nErrno);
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

CSpawnedProcess::~CSpawnedProcess()
{
    if (Running())
        Stop(std::chrono::milliseconds(0), REAP_AFTER_KILL);
    CloseIn();
    CloseOut();
    CloseErr();
}

void CSpawnedProcess::Forget()
{
    CloseIn();
    CloseOut();
    CloseErr();
    m_nPid = -1;
    m_end = SChildEnd();
}

bool CSpawnedProcess::Start(const SSpawnRequest& request, SSpawnFailure& failure)
{
    failure = SSpawnFailure();
    if (Running()) {
        failure = SSpawnFailure{ESpawnStep::START, EBUSY};
        return false;
    }
    Forget();

    std::vector<char*> argv;
    for (const std::string& strArg : request.args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    // Every descriptor made here is close-on-exec: no other child inherits it.
    int nNull = -1;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int exec[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pnFd : {&nNull, &in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &exec[0], &exec[1]})
            CloseFd(*pnFd);
    };
    const bool bNull = request.eIn == EChildStream::NULL_DEVICE || request.eOut == EChildStream::NULL_DEVICE ||
                       request.eErr == EChildStream::NULL_DEVICE;
    if ((bNull && (nNull = open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) ||
        (request.eIn == EChildStream::PIPE && pipe2(in, O_CLOEXEC) != 0) ||
        (request.eOut == EChildStream::PIPE && pipe2(out, O_CLOEXEC) != 0) ||
        (request.eErr == EChildStream::PIPE && pipe2(err, O_CLOEXEC) != 0) || pipe2(exec, O_CLOEXEC) != 0) {
        failure = SSpawnFailure{ESpawnStep::PIPES, errno};
        closeAll();
        return false;
    }
    auto childEnd = [&](EChildStream eStream, int nPipeEnd) {
        switch (eStream) {
        case EChildStream::INHERIT: return -1;
        case EChildStream::NULL_DEVICE: return nNull;
        case EChildStream::PIPE: return nPipeEnd;
        }
        return -1;
    };
    SChildPlan plan;
    plan.nParent = getpid();
    plan.anStream[STDIN_FILENO] = childEnd(request.eIn, in[0]);
    plan.anStream[STDOUT_FILENO] = childEnd(request.eOut, out[1]);
    plan.anStream[STDERR_FILENO] = childEnd(request.eErr, err[1]);
    plan.nExecError = exec[1];
    plan.bOwnGroup = request.bOwnGroup;
    plan.pszProgram = request.strProgram.c_str();
    plan.argv = argv.data();

    const pid_t nPid = fork();
    if (nPid == 0)
        RunChild(plan);
    const int nForkErrno = errno;
    CloseFd(nNull);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(exec[1]);
    if (nPid < 0) {
        failure = SSpawnFailure{ESpawnStep::START, nForkErrno};
        closeAll();
        return false;
    }
    // Both sides set the group: whichever runs first, a signal to it finds the group.
    if (request.bOwnGroup)
        setpgid(nPid, nPid);
    m_nPid = nPid;
    m_bOwnGroup = request.bOwnGroup;
    m_nIn = in[1];
    m_nOut = out[0];
    m_nErr = err[0];
    in[1] = out[0] = err[0] = -1;

    // The end of the error pipe comes with the exec; its errno when exec failed.
    int nExecErrno = 0;
    ssize_t nRead;
    do
        nRead = read(exec[0], &nExecErrno, sizeof nExecErrno);
    while (nRead < 0 && errno == EINTR);
    CloseFd(exec[0]);
    if (nRead == static_cast<ssize_t>(sizeof nExecErrno)) {
        Stop(std::chrono::milliseconds(0), REAP_AFTER_KILL);
        Forget();
        failure = SSpawnFailure{ESpawnStep::EXEC, nExecErrno};
        return false;
    }
    for (const int nFd : {m_nIn, m_nOut, m_nErr}) {
        if (nFd >= 0)
            fcntl(nFd, F_SETFL, fcntl(nFd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void CSpawnedProcess::CloseIn()
{
    CloseFd(m_nIn);
}

void CSpawnedProcess::CloseOut()
{
    CloseFd(m_nOut);
}

void CSpawnedProcess::CloseErr()
{
    CloseFd(m_nErr);
}

bool CSpawnedProcess::Reap()
{
    if (m_end.bEnded)
        return true;
    if (m_nPid <= 0)
        return false;
    int nStatus = 0;
    const pid_t n = waitpid(static_cast<pid_t>(m_nPid), &nStatus, WNOHANG);
    if (n == 0 || (n < 0 && errno == EINTR))
        return false;
    m_end.bEnded = true;
    if (n > 0 && WIFSIGNALED(nStatus))
        m_end.nSignal = WTERMSIG(nStatus);
    else if (n > 0 && WIFEXITED(nStatus))
        m_end.nExitCode = WEXITSTATUS(nStatus);
    return true;
}

void CSpawnedProcess::Signal(int nSignal)
{
    if (!Running())
        return;
    const pid_t nPid = static_cast<pid_t>(m_nPid);
    kill(m_bOwnGroup ? -nPid : nPid, nSignal);
}

bool CSpawnedProcess::Stop(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace)
{
    auto reapWithin = [this](std::chrono::milliseconds grace) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (!Reap()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(REAP_POLL);
        }
        return true;
    };
    if (!Running())
        return Reap();
    if (termGrace.count() > 0) {
        Signal(SIGTERM);
        if (reapWithin(termGrace))
            return true;
    }
    Signal(SIGKILL);
    if (reapWithin(killGrace))
        return true;
    m_nPid = -1;
    return false;
}
