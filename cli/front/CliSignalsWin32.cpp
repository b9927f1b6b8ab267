// Windows: the console's Ctrl-C and Ctrl-Break are SIGINT, its closing (and a
// log-off or shutdown) SIGHUP; a board's process of the production line also
// takes the stop event its parent gave it as SIGTERM, and its parent's end as
// well (as Linux sends it SIGTERM when the parent dies). The handler runs on a
// thread of the system's: it only notes the signal. For a closing console
// Windows ends the process once the handler returns, so it waits there (at
// most the 5 s Windows allows) while the main thread lets go of the port.
#include "CliSignals.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "CliExitCodes.h"
#include "SystemFacts.h"

namespace {

constexpr int SIG_HANGUP = 1;  // SIGHUP's number, which Windows has no name for
constexpr DWORD CLOSE_WAIT_MS = 4500;
// The variable through which a parent names the stop event its board's process inherited.
constexpr wchar_t STOP_EVENT_VARIABLE[] = L"QUORVANE_STOP_EVENT";

volatile LONG g_nSignal = 0;
bool g_bResetHand = true;

void Note(int nSignal)
{
    if (InterlockedCompareExchange(&g_nSignal, nSignal, 0) != 0 && g_bResetHand && nSignal != SIG_HANGUP)
        ExitProcess(static_cast<UINT>(nSignal == SIGINT ? CLI_EXIT_INTERRUPTED : CLI_EXIT_HANGUP));
}

BOOL WINAPI OnConsoleEvent(DWORD nEvent)
{
    switch (nEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: Note(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: Note(SIG_HANGUP); Sleep(CLOSE_WAIT_MS); return TRUE;
    default: return FALSE;
    }
}

// The stop event named in the environment, checked to be an event of ours; null when none.
HANDLE InheritedStopEvent()
{
    wchar_t szValue[32] = {};
    const DWORD nLength = GetEnvironmentVariableW(STOP_EVENT_VARIABLE, szValue, 32);
    if (nLength == 0 || nLength >= 32)
        return nullptr;
    SetEnvironmentVariableW(STOP_EVENT_VARIABLE, nullptr);  // not passed on to what this process starts
    wchar_t* pEnd = nullptr;
    const unsigned long long nHandle = std::wcstoull(szValue, &pEnd, 10);
    if (!pEnd || *pEnd != L'\0' || nHandle == 0)
        return nullptr;
    const HANDLE hEvent = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(nHandle));
    const DWORD nWait = WaitForSingleObject(hEvent, 0);
    return nWait == WAIT_OBJECT_0 || nWait == WAIT_TIMEOUT ? hEvent : nullptr;
}

void WatchParent()
{
    const HANDLE hStop = InheritedStopEvent();
    if (!hStop)
        return;
    const long long nParent = ParentProcessId();
    std::thread([hStop, nParent] {
        for (;;) {
            if (WaitForSingleObject(hStop, 100) == WAIT_OBJECT_0 || !ParentStillRuns(nParent)) {
                Note(SIGTERM);
                return;
            }
        }
    }).detach();
}

void Install(bool bResetHand)
{
    g_bResetHand = bResetHand;
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    WatchParent();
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
    switch (g_nSignal) {
    case 0: return CLI_EXIT_OK;
    case SIG_HANGUP: return CLI_EXIT_HANGUP;
    default: return CLI_EXIT_INTERRUPTED;
    }
}

const char* InterruptText()
{
    switch (g_nSignal) {
    case SIGINT: return "interrupted (SIGINT)";
    case SIGTERM: return "interrupted (SIGTERM)";
    case SIG_HANGUP: return "interrupted (SIGHUP)";
    default: return "interrupted";
    }
}
