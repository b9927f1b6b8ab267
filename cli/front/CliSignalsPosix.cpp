#include "CliSignals.h"

#include <csignal>

#include "CliExitCodes.h"

namespace {

volatile std::sig_atomic_t g_nSignal = 0;

void OnInterruptSignal(int nSignal)
{
    if (g_nSignal == 0)
        g_nSignal = nSignal;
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
    switch (g_nSignal) {
    case 0: return CLI_EXIT_OK;
    case SIGHUP: return CLI_EXIT_HANGUP;
    default: return CLI_EXIT_INTERRUPTED;
    }
}

const char* InterruptText()
{
    switch (g_nSignal) {
    case SIGINT: return "interrupted (SIGINT)";
    case SIGTERM: return "interrupted (SIGTERM)";
    case SIGHUP: return "interrupted (SIGHUP)";
    default: return "interrupted";
    }
}
