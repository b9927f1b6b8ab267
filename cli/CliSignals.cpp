#include "CliSignals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;

void OnInterruptSignal(int)
{
    g_bInterrupted = 1;
}

}  // namespace

void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = &OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed standard output must end in a write error, not in a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

bool IsInterrupted()
{
    return g_bInterrupted != 0;
}
