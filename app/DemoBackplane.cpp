/*
 * Runs the simulator as a child process, learns its terminal's path from the first line it prints
 * and forwards the rest of its output. Start blocks its caller until that line is complete; from
 * then on a QSocketNotifier hands the same pipe to OnOutput. Start calls Stop before anything else
 * and again when it gives up after the spawn, so a failed Start leaves DevicePath empty.
 */
#include "DemoBackplane.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr auto STOP_GRACE = std::chrono::seconds(2);
// After SIGKILL a process is reaped at once unless it hangs in the kernel.
constexpr auto REAP_AFTER_KILL = std::chrono::milliseconds(500);

}  // namespace

CDemoBackplane::CDemoBackplane() = default;

CDemoBackplane::~CDemoBackplane()
{
    Stop();
}

bool CDemoBackplane::Start(const std::string& strSimPath, const std::vector<std::string>& args,
                           std::string& strError, int nTimeoutMs)
{
    Stop();
    if (::access(strSimPath.c_str(), X_OK) != 0) {
        strError = strSimPath + ": " + std::strerror(errno);
        return false;
    }

    SSpawnRequest request;
    request.strProgram = strSimPath;
    request.args.push_back(strSimPath);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.eOut = EChildStream::PIPE;
    SSpawnFailure failure;
    if (!m_process.Start(request, failure)) {
        switch (failure.eStep) {
        case ESpawnStep::PIPES: strError = std::string("pipe: ") + std::strerror(failure.nErrno); break;
        case ESpawnStep::START: strError = std::string("fork: ") + std::strerror(failure.nErrno); break;
        default: strError = strSimPath + ": " + std::strerror(failure.nErrno); break;
        }
        return false;
    }
    const int nFdOut = m_process.OutFd();

    // The first line names the terminal; bounded, so a simulator that hangs
    // before it cannot hold the dialog back for ever.
    std::string strLine;
    // One fixed deadline for the whole line: poll gets the time that is left, so a line trickling
    // in byte by byte does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0) {
            strError = "backplane-sim did not name its terminal in time";
            Stop();
            return false;
        }
        pollfd pfd{nFdOut, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(nLeft)) <= 0)
            continue;
        char c = 0;
        // One byte at a time, so that nothing behind the newline is taken; those bytes stay in the
        // pipe for OnOutput.
        const ssize_t n = ::read(nFdOut, &c, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            strError = "backplane-sim ended before it named its terminal";
            Stop();
            return false;
        }
        if (c == '\n')
            break;
        strLine += c;
    }
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' '))
        strLine.pop_back();
    m_strDevice = strLine;

    m_pNotifier = std::make_unique<QSocketNotifier>(nFdOut, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(), [this] { OnOutput(); });
    return true;
}

// Empties the pipe at each wake-up. This needs a non-blocking descriptor: a blocking read would
// hold the GUI thread once the data is used up.
void CDemoBackplane::OnOutput()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_process.OutFd(), buffer, sizeof buffer);
        if (n > 0) {
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
            continue;
        }
        // An ended pipe stays readable, so the notifier would fire without pause if left on.
        if (n == 0)
            m_pNotifier->setEnabled(false);  // the simulator has gone
        break;
    }
    std::fflush(stdout);
}

void CDemoBackplane::Stop()
{
    // The notifier goes before CloseOut, so that it does not watch a closed descriptor.
    m_pNotifier.reset();
    if (m_process.Running())
        m_process.Stop(STOP_GRACE, REAP_AFTER_KILL);
    m_process.CloseOut();
    m_strDevice.clear();
}
