#include "CliSignals.h"

#include <atomic>
#include <csignal>

#include "CliExitCodes.h"

namespace {

// The handler may run on any of the process's threads (the timer's, the
// serial listener's) while the main thread reads: an atomic, not a volatile.
// A lock-free one is safe in a signal handler.
std::atomic<int> g_nSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterruptSignal(int nSignal)
{
    int nNone = 0;
    g_nSignal.compare_exchange_strong(nNone, nSignal);
}

void Install(int nFlags)
{
    struct sigaction action {};
    action.sa_handler = &OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = nFlags;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal must not kill the tool before it has let go of the port.
    sigaction(SIGHUP, &action, nullptr);
    // A closed standard output must end in a write error, not in a silent death;
    // so must a file that reached the file size limit (a results file, a log).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void InstallInterruptHandlers()
{
    Install(SA_RESETHAND);
}

void InstallParentInterruptHandlers()
{
    Install(0);
}

bool IsInterrupted()
{
    return g_nSignal != 0;
}

int InterruptExitCode()
{
    const int nSignal = g_nSignal;
    return nSignal == 0 ? CLI_EXIT_OK : CliSignalExit(nSignal);
}

int InterruptSignal()
{
    const int nSignal = g_nSignal;
    return nSignal != 0 ? nSignal : SIGTERM;
}

const char* InterruptText()
{
    switch (g_nSignal.load()) {
    case SIGINT: return "interrupted (SIGINT)";
    case SIGTERM: return "interrupted (SIGTERM)";
    case SIGHUP: return "interrupted (SIGHUP)";
    default: return "interrupted";
    }
}
