/*
 * Forks and executes the simulator, learns its terminal's path from the first line it prints, then
 * forwards the rest of its output. Start blocks through two handshakes, one on a pipe that reports
 * a failed exec and one on the output pipe, before it hands that pipe to a QSocketNotifier that
 * calls OnOutput. Once the child exists, each failure in Start goes through Stop, which puts the
 * object back into its idle state, so Start can be called again.
 */
#include "DemoBackplane.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr auto STOP_GRACE = std::chrono::seconds(2);

// Resetting fd to -1 makes a second call harmless, which lets Stop run any number of times.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

CDemoBackplane::CDemoBackplane() = default;

CDemoBackplane::~CDemoBackplane()
{
    Stop();
}

bool CDemoBackplane::Start(const std::string& strSimPath, const std::vector<std::string>& args,
                           std::string& strError, int nTimeoutMs)
{
    // A second Start replaces a simulator that is still running.
    Stop();
    if (::access(strSimPath.c_str(), X_OK) != 0) {
        strError = strSimPath + ": " + std::strerror(errno);
        return false;
    }

    int outPipe[2];
    int errPipe[2];  // closed by a successful exec; carries errno otherwise
    // O_CLOEXEC keeps the pipe ends out of the executed program; the copy that dup2 puts on
    // standard output doesn't carry the flag and so survives.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        strError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        strError = std::string("pipe: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }

    // Everything the child needs is built before the fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv;
    // The pointers borrow from strSimPath and args, which outlive the fork; execv doesn't modify
    // the strings.
    argv.push_back(const_cast<char*>(strSimPath.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        strError = std::string("fork: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);  // the parent died before the request took hold
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        // Saved at once, before another call can change errno.
        const int nErr = errno;
        [[maybe_unused]] ssize_t n = ::write(errPipe[1], &nErr, sizeof nErr);
        ::_exit(127);
    }

    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Stored before the handshakes so that Stop can end and reap the child if one fails.
    m_pid = pid;
    m_fdOut = outPipe[0];

    int nExecErr = 0;
    // Blocks until exec closes the child's write end, giving 0 bytes, or until the errno of a
    // failed exec arrives. The parent's own write end must be closed by now, or the end of file
    // would never come.
    const ssize_t nErrBytes = ::read(errPipe[0], &nExecErr, sizeof nExecErr);
    ::close(errPipe[0]);
    if (nErrBytes == static_cast<ssize_t>(sizeof nExecErr)) {
        strError = strSimPath + ": " + std::strerror(nExecErr);
        Stop();
        return false;
    }

    // The first line names the terminal; bounded, so a simulator that hangs
    // before it cannot hold the dialog back for ever.
    std::string strLine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0) {
            strError = "backplane-sim did not name its terminal in time";
            Stop();
            return false;
        }
        pollfd pfd{m_fdOut, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the remaining time is computed
        // afresh and ends the wait if used up.
        if (::poll(&pfd, 1, static_cast<int>(nLeft)) <= 0)
            continue;
        char c = 0;
        // One byte at a time, so nothing after the newline is taken from the pipe; it stays there
        // for OnOutput.
        const ssize_t n = ::read(m_fdOut, &c, 1);
        if (n <= 0) {
            strError = "backplane-sim ended before it named its terminal";
            Stop();
            return false;
        }
        if (c == '\n')
            break;
        strLine += c;
    }
    // "/dev/pts/3 \r" becomes "/dev/pts/3", which can be opened as a path.
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' '))
        strLine.pop_back();
    m_strDevice = strLine;

    ::fcntl(m_fdOut, F_SETFL, ::fcntl(m_fdOut, F_GETFL) | O_NONBLOCK);
    m_pNotifier = std::make_unique<QSocketNotifier>(m_fdOut, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(), [this] { OnOutput(); });
    return true;
}

// Drains the pipe until read would block. This relies on the O_NONBLOCK set in Start; without it
// the last read would hang the GUI thread.
void CDemoBackplane::OnOutput()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_fdOut, buffer, sizeof buffer);
        if (n > 0) {
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
            continue;
        }
        // A pipe at end of file stays readable, so an enabled notifier would fire without pause.
        // m_pid is kept, so IsRunning stays true until Stop reaps the child.
        if (n == 0)
            m_pNotifier->setEnabled(false);  // the simulator has gone
        break;
    }
    std::fflush(stdout);
}

void CDemoBackplane::Stop()
{
    // The notifier goes first, since it must not watch a descriptor that is closed further down.
    m_pNotifier.reset();
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
        bool bReaped = false;
        // Polls every 10 ms, so a child that exits promptly costs little, while a stubborn one
        // blocks the caller for the whole grace period.
        while (!bReaped && std::chrono::steady_clock::now() < deadline) {
            const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
            // An error other than EINTR, such as ECHILD, means there is no child left to wait for,
            // so it counts as reaped.
            if (r == m_pid || (r < 0 && errno != EINTR))
                bReaped = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!bReaped) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        // Forgetting the pid keeps a later Stop from signalling an unrelated process that has been
        // given the same number.
        m_pid = -1;
    }
    CloseFd(m_fdOut);
    m_strDevice.clear();
}
