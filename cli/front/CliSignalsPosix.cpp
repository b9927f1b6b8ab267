#include "CliSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "CliExitCodes.h"
#include "SystemFacts.h"

namespace {

// The handler may run on any of the process's threads (the timer's, the
// serial listener's) while the main thread reads: atomics, not volatiles.
// Lock-free ones are safe in a signal handler.
std::atomic<int> g_nSignal{0};
std::atomic<int> g_nParent{0};  // the parent the tool was started by
std::atomic<int> g_bSecondEnds{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterruptSignal(int nSignal, siginfo_t* pInfo, void*)
{
    const pid_t nSender = pInfo && pInfo->si_code == SI_USER ? pInfo->si_pid : 0;
    int nFirst = 0;
    if (g_nSignal.compare_exchange_strong(nFirst, nSignal))
        return;
    if (!g_bSecondEnds || nSignal != nFirst)
        return;
    // A parent that has gone sends its death notice (PR_SET_PDEATHSIG) once
    // for each of its threads as they end: that is one signal, not a second.
    // Anyone else's second signal (a terminal's, a shell's kill) counts.
    if (nSender != 0 && nSender == g_nParent && !ParentStillRuns(nSender))
        return;
    // The second of the same kind ends the tool at once, as without a handler.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(nSignal, &action, nullptr);
    raise(nSignal);
}

void Install(bool bSecondEnds)
{
    g_bSecondEnds = bSecondEnds ? 1 : 0;
    g_nParent = getppid();
    struct sigaction action {};
    action.sa_sigaction = &OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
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
    Install(true);
}

void InstallParentInterruptHandlers()
{
    Install(false);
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
