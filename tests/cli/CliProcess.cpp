#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

int ExitStatus(int nStatus)
{
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return -1;
}

// Reads what is waiting on fd into text; false at its end (or EIO of a pty whose slave is gone).
bool Drain(int fd, std::string& strText)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            strText.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        return false;
    }
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Forks and execs; the child's stdout and stderr go to the given descriptors.
pid_t Spawn(const std::vector<std::string>& args, int hOut, int hErr, int hCloseInChild1, int hCloseInChild2)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& strArg : copy)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int hNull = open("/dev/null", O_RDONLY);
        dup2(hNull, 0);
        dup2(hOut, 1);
        dup2(hErr, 2);
        if (hCloseInChild1 >= 0)
            close(hCloseInChild1);
        if (hCloseInChild2 >= 0)
            close(hCloseInChild2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

// ---- quorvane-cli -------------------------------------------------------------

CCliChild::CCliChild(const std::vector<std::string>& args)
{
    std::vector<std::string> full = args;
    full.insert(full.begin(), QV_CLI_BINARY);
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return;
    m_started = Clock::now();
    m_pid = Spawn(full, outPipe[1], errPipe[1], outPipe[0], errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    m_hOut = outPipe[0];
    m_hErr = errPipe[0];
    SetNonBlocking(m_hOut);
    SetNonBlocking(m_hErr);
}

CCliChild::~CCliChild()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_hOut >= 0)
        close(m_hOut);
    if (m_hErr >= 0)
        close(m_hErr);
}

void CCliChild::ReadSome(int nMs)
{
    pollfd fds[2] = {{m_hOut, POLLIN, 0}, {m_hErr, POLLIN, 0}};
    poll(fds, 2, nMs);
    Drain(m_hOut, m_run.strOut);
    Drain(m_hErr, m_run.strErr);
}

bool CCliChild::WaitForErr(const std::string& strText, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (m_run.strErr.find(strText) == std::string::npos) {
        if (Clock::now() >= end)
            return false;
        ReadSome(10);
    }
    return true;
}

void CCliChild::Signal(int nSignal)
{
    if (m_pid > 0) {
        kill(m_pid, nSignal);
        m_signalled = Clock::now();
        m_bSignalled = true;
    }
}

SCliRun CCliChild::Finish(std::chrono::milliseconds timeout)
{
    const auto end = m_started + timeout;
    while (m_pid > 0) {
        int nStatus = 0;
        const pid_t done = waitpid(m_pid, &nStatus, WNOHANG);
        if (done == m_pid) {
            m_run.nExit = ExitStatus(nStatus);
            m_pid = -1;
            break;
        }
        if (Clock::now() >= end) {
            m_run.bTimedOut = true;
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            break;
        }
        ReadSome(5);
    }
    m_run.dSeconds = Since(m_started);
    if (m_bSignalled)
        m_run.dSecondsAfterSignal = Since(m_signalled);
    // What is left in the pipes once the writer is gone.
    Drain(m_hOut, m_run.strOut);
    Drain(m_hErr, m_run.strErr);
    return m_run;
}

SCliRun RunCli(const std::vector<std::string>& args, const SCliRunOptions& options)
{
    if (!options.bStderrTerminal && !options.signalWhen) {
        CCliChild child(args);
        return child.Finish(options.timeout);
    }

    std::vector<std::string> full = args;
    full.insert(full.begin(), QV_CLI_BINARY);
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    SCliRun run;
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (options.bStderrTerminal) {
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;
        if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, &ws) != 0)
            return run;
        fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return run;
    }
    const auto started = Clock::now();
    Clock::time_point signalled;
    bool bSignalled = false;
    pid_t pid = Spawn(full, outPipe[1], errPipe[1], outPipe[0], errPipe[0]);
    close(outPipe[1]);
    // The terminal's slave stays open here too, so that its master does not
    // report a hang-up before everything written has been read.
    SetNonBlocking(outPipe[0]);
    SetNonBlocking(errPipe[0]);

    const auto end = started + options.timeout;
    while (pid > 0) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 5);
        Drain(outPipe[0], run.strOut);
        const std::size_t nBefore = run.strErr.size();
        Drain(errPipe[0], run.strErr);
        if (!bSignalled && options.signalWhen && run.strErr.size() != nBefore && options.signalWhen(run.strErr)) {
            kill(pid, options.nSignal);
            signalled = Clock::now();
            bSignalled = true;
        }
        int nStatus = 0;
        if (waitpid(pid, &nStatus, WNOHANG) == pid) {
            run.nExit = ExitStatus(nStatus);
            pid = -1;
        } else if (Clock::now() >= end) {
            run.bTimedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    run.dSeconds = Since(started);
    if (bSignalled)
        run.dSecondsAfterSignal = Since(signalled);
    Drain(outPipe[0], run.strOut);
    Drain(errPipe[0], run.strErr);
    close(outPipe[0]);
    close(errPipe[0]);
    close(errPipe[1]);
    return run;
}

// ---- backplane-sim ------------------------------------------------------------

CSimProcess::~CSimProcess()
{
    Stop();
}

bool CSimProcess::Start(const std::vector<std::string>& args, const std::string& strTraceFile)
{
    std::vector<std::string> full = args;
    full.insert(full.begin(), QV_SIM_BINARY);
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    const int hTrace = open(strTraceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (hTrace < 0)
        return false;
    m_pid = Spawn(full, outPipe[1], hTrace, outPipe[0], -1);
    close(outPipe[1]);
    close(hTrace);
    m_hOut = outPipe[0];
    SetNonBlocking(m_hOut);

    std::string strOut;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (strOut.find('\n') == std::string::npos && Clock::now() < end) {
        pollfd fd = {m_hOut, POLLIN, 0};
        poll(&fd, 1, 20);
        if (!Drain(m_hOut, strOut))
            break;
    }
    const std::size_t nEnd = strOut.find('\n');
    if (nEnd == std::string::npos)
        return false;
    m_strPath = strOut.substr(0, nEnd);
    return true;
}

int CSimProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (m_pid > 0) {
        int nStatus = 0;
        if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            return ExitStatus(nStatus);
        }
        if (Clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int CSimProcess::Stop()
{
    int nExit = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        nExit = WaitForExit(std::chrono::seconds(5));
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    if (m_hOut >= 0) {
        close(m_hOut);
        m_hOut = -1;
    }
    return nExit;
}

// ---- the board played by the test ----------------------------------------------

struct CFakeBoard::SImpl {
    int hMaster = -1;
    int hSlave = -1;
    int hWake[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex mutex;
    std::string strReceived;
    std::function<std::string(const std::string&)> answer;
};

CFakeBoard::CFakeBoard(std::function<std::string(const std::string& strReceived)> answer)
    : m_pImpl(new SImpl)
{
    m_pImpl->answer = std::move(answer);
    char szName[256] = {};
    if (openpty(&m_pImpl->hMaster, &m_pImpl->hSlave, szName, nullptr, nullptr) != 0)
        return;
    fcntl(m_pImpl->hMaster, F_SETFD, FD_CLOEXEC);
    fcntl(m_pImpl->hSlave, F_SETFD, FD_CLOEXEC);
    m_strPath = szName;
    if (pipe2(m_pImpl->hWake, O_CLOEXEC) != 0)
        return;
    SImpl* p = m_pImpl;
    p->thread = std::thread([p] {
        for (;;) {
            pollfd fds[2] = {{p->hMaster, POLLIN, 0}, {p->hWake[0], POLLIN, 0}};
            if (poll(fds, 2, 1000) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN)) {
                // The programmer's side closed: wait for it to open again.
                if (fds[0].revents & (POLLHUP | POLLERR))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            char buffer[512];
            const ssize_t n = read(p->hMaster, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const std::string strIn(buffer, static_cast<std::size_t>(n));
            {
                std::lock_guard<std::mutex> guard(p->mutex);
                p->strReceived += strIn;
            }
            const std::string strOut = p->answer ? p->answer(strIn) : std::string();
            if (!strOut.empty() && write(p->hMaster, strOut.data(), strOut.size()) < 0) {
                // A board whose line is gone says nothing.
            }
        }
    });
}

CFakeBoard::~CFakeBoard()
{
    if (m_pImpl->thread.joinable()) {
        if (write(m_pImpl->hWake[1], "x", 1) < 0) {
            // The reader then ends at its next poll time-out.
        }
        m_pImpl->thread.join();
    }
    for (int fd : {m_pImpl->hMaster, m_pImpl->hSlave, m_pImpl->hWake[0], m_pImpl->hWake[1]}) {
        if (fd >= 0)
            close(fd);
    }
    delete m_pImpl;
}

std::string CFakeBoard::Received() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->mutex);
    return m_pImpl->strReceived;
}

// ---- files ------------------------------------------------------------------------

CTempDir::CTempDir()
{
    char szTemplate[] = "/tmp/qv_cli_XXXXXX";
    if (mkdtemp(szTemplate))
        m_strDir = szTemplate;
}

CTempDir::~CTempDir()
{
    if (!m_strDir.empty()) {
        const std::string strCommand = "rm -rf '" + m_strDir + "'";
        if (std::system(strCommand.c_str()) != 0) {
            // Left behind in /tmp; nothing else depends on it.
        }
    }
}

std::string CTempDir::Write(const std::string& strName, const std::string& strContent) const
{
    const std::string strPath = Path(strName);
    std::ofstream out(strPath, std::ios::binary);
    out << strContent;
    return strPath;
}

std::string CTempDir::Read(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
