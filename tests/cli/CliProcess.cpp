/*
 * Starts the command line program and the simulator as child processes with captured output, and
 * plays a board on a pseudo-terminal from a thread. Whether the program is run in one call or kept
 * running in an object, its end goes through the same conversion into a result record. The
 * simulator has to be started before its path is used, since the path is the first line it prints.
 * The played board shares the received text with its thread under a mutex, and the thread is
 * joined before anything it uses is released.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "PtyPair.h"

using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> WithProgram(const char* pszProgram, const std::vector<std::string>& args)
{
    std::vector<std::string> full = args;
    full.insert(full.begin(), pszProgram);
    return full;
}

SCliRun Run(const CChildProcess& child)
{
    const SChildExit& exit = child.Exit();
    SCliRun run;
    // A child that hung has no status of its own; -1 cannot be mistaken for one, as exit statuses
    // run from 0 to 255.
    run.nExit = exit.bHung ? -1 : exit.Code();
    run.bTimedOut = exit.bHung;
    run.strOut = child.Out();
    run.strErr = child.Err();
    run.dSeconds = exit.dSeconds;
    run.dSecondsAfterSignal = exit.dAfterSignal;
    return run;
}

}  // namespace

// ---- quorvane-cli -------------------------------------------------------------

CCliChild::CCliChild(const std::vector<std::string>& args)
    : m_pChild(std::make_unique<CChildProcess>()), m_started(Clock::now())
{
    m_pChild->Start(WithProgram(QV_CLI_BINARY, args));
}

// Defined here because the header only forward-declares CChildProcess, and unique_ptr needs the
// complete type to delete it.
CCliChild::~CCliChild() = default;

bool CCliChild::WaitForErr(const std::string& strText, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    // The text is looked for before the clock, so text that is already there counts even with a
    // timeout of 0.
    while (m_pChild->Err().find(strText) == std::string::npos) {
        if (Clock::now() >= end)
            return false;
        m_pChild->Poll(std::chrono::milliseconds(10));
    }
    return true;
}

void CCliChild::Signal(int nSignal)
{
    m_pChild->Signal(nSignal);
}

SCliRun CCliChild::Finish(std::chrono::milliseconds timeout)
{
    // The bound counts from construction, not from this call: with a timeout of 20 s and 5 s gone,
    // 15 s are left. A bound already spent becomes 0 below instead of a negative wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_started + timeout - Clock::now());
    m_pChild->Finish(std::max(left, std::chrono::milliseconds(0)));
    return Run(*m_pChild);
}

SCliRun RunCli(const std::vector<std::string>& args, const SCliRunOptions& options)
{
    SChildOptions io;
    if (options.bStderrTerminal)
        io.err.eIo = EChildIo::TERMINAL;
    CChildProcess child;
    // On a failed start nExit keeps its default of -1 and the reason travels in strErr, where
    // Describe shows it.
    if (!child.Start(WithProgram(QV_CLI_BINARY, args), io)) {
        SCliRun run;
        run.strErr = child.Error();
        return run;
    }
    std::size_t nErrSeen = 0;
    bool bSignalled = false;
    child.Finish(options.timeout, [&] {
        // An unchanged length means nothing new to look at, and bSignalled keeps the signal from
        // being sent twice.
        if (bSignalled || !options.signalWhen || child.Err().size() == nErrSeen)
            return;
        nErrSeen = child.Err().size();
        if (options.signalWhen(child.Err())) {
            child.Signal(options.nSignal);
            bSignalled = true;
        }
    });
    return Run(child);
}

// ---- backplane-sim ------------------------------------------------------------

CSimProcess::CSimProcess() = default;

CSimProcess::~CSimProcess()
{
    Stop();
}

bool CSimProcess::Start(const std::vector<std::string>& args, const std::string& strTraceFile)
{
    SChildOptions io;
    io.err = {EChildIo::FILE, strTraceFile};
    m_pChild = std::make_unique<CChildProcess>();
    if (!m_pChild->Start(WithProgram(QV_SIM_BINARY, args), io))
        return false;
    return m_pChild->ReadLine(m_strPath, std::chrono::seconds(5));
}

int CSimProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    // -1 also stands for a simulator that was never started.
    if (!m_pChild || !m_pChild->WaitFor(timeout))
        return -1;
    return m_pChild->Exit().Code();
}

int CSimProcess::Stop()
{
    if (!m_pChild || !m_pChild->Running())
        return -1;
    m_pChild->Signal(SIGTERM);
    // The status is taken before Kill, so a simulator that obeys SIGTERM reports its own.
    const int nExit = WaitForExit(std::chrono::seconds(5));
    m_pChild->Kill();
    return nExit;
}

// ---- the board played by the test ----------------------------------------------

struct CFakeBoard::SImpl {
    // As a real port starts out: the program under test sets the line up.
    CPtyPair pty{EPtyMode::AS_OPENED};
    // The destructor writes to the second end to wake the thread polling the first; -1 marks an
    // end that was not opened.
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
    m_strPath = m_pImpl->pty.SlavePath();
    if (pipe2(m_pImpl->hWake, O_CLOEXEC) != 0)
        return;
    // The thread works on SImpl alone, and all it needs is set before it starts.
    SImpl* p = m_pImpl;
    p->thread = std::thread([p] {
        const int hMaster = p->pty.Master();
        for (;;) {
            pollfd fds[2] = {{hMaster, POLLIN, 0}, {p->hWake[0], POLLIN, 0}};
            if (poll(fds, 2, 1000) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            // With the other side closed, poll returns at once with POLLHUP, so the loop would
            // spin without the short sleep. Input still waiting is read first.
            if (!(fds[0].revents & POLLIN)) {
                // The programmer's side closed: wait for it to open again.
                if (fds[0].revents & (POLLHUP | POLLERR))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            char buffer[512];
            const ssize_t n = read(hMaster, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // The bytes come as the line delivers them, so a command may be split over two calls
            // of answer().
            const std::string strIn(buffer, static_cast<std::size_t>(n));
            {
                // Stored before the answer goes out: once the program has its answer, Received()
                // holds the text. The lock is released before answer() runs on this thread.
                std::lock_guard<std::mutex> guard(p->mutex);
                p->strReceived += strIn;
            }
            const std::string strOut = p->answer ? p->answer(strIn) : std::string();
            if (!strOut.empty() && write(hMaster, strOut.data(), strOut.size()) < 0) {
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
    // Only after the join, since the thread polls the first end until it returns.
    for (int fd : {m_pImpl->hWake[0], m_pImpl->hWake[1]}) {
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
    // mkdtemp writes the final name into this array, so it must be writable. If it fails, m_strDir
    // stays empty and the destructor removes nothing.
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
    // A file that cannot be opened gives an empty text, the same as an empty file.
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SCliRunOptions Within(std::chrono::milliseconds timeout)
{
    SCliRunOptions options;
    options.timeout = timeout;
    return options;
}

std::string Describe(const SCliRun& run)
{
    return "exit " + std::to_string(run.nExit) + (run.bTimedOut ? " (timed out)" : "") + "\n--- stdout:\n" +
           run.strOut + "\n--- stderr:\n" + run.strErr;
}
