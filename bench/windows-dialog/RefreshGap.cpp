// refresh-gap.exe PORT SECONDS: the Windows dialog (the real modal run of
// quorvane.exe's view, from its resources linked in) on PORT for SECONDS, and
// the gaps between its refresh ticks as its message loop takes them (a
// WH_GETMESSAGE hook on the dialog's thread sees every WM_TIMER it takes).
// A 10 ms thread timer of its own shows how long the loop stayed away from
// its messages. Prints "ticks N longest-gap-ms G mean-gap-ms M loop-gap-ms L"
// and ends the dialog with the cancel command.
#include "WinMainDlg.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "ResourceIds.h"

namespace {

using Clock = std::chrono::steady_clock;

HWND g_hDialog = nullptr;
std::vector<Clock::time_point> g_ticks;
Clock::time_point g_lastProbe;
long long g_nLoopGapMs = 0;

void CALLBACK OnProbe(HWND, UINT, UINT_PTR, DWORD)
{
    const auto now = Clock::now();
    if (g_lastProbe != Clock::time_point())
        g_nLoopGapMs = std::max<long long>(
            g_nLoopGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - g_lastProbe).count());
    g_lastProbe = now;
}

LRESULT CALLBACK OnGetMessage(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
        if (pMsg->message == WM_TIMER && pMsg->hwnd != nullptr && pMsg->wParam == ID_TIMER_REFRESH) {
            g_hDialog = pMsg->hwnd;
            g_ticks.push_back(Clock::now());
        }
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void CALLBACK OnEnd(HWND, UINT, UINT_PTR nId, DWORD)
{
    KillTimer(nullptr, nId);
    if (g_hDialog)
        PostMessageW(g_hDialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const int nSeconds = _wtoi(argv[2]);
    const std::wstring strPort = argv[1];
    const HHOOK hHook = SetWindowsHookExW(WH_GETMESSAGE, &OnGetMessage, nullptr, GetCurrentThreadId());
    SetTimer(nullptr, 0, static_cast<UINT>(nSeconds * 1000), &OnEnd);
    const UINT_PTR nProbe = SetTimer(nullptr, 0, 10, &OnProbe);
    {
        CWinMainDlg dlg(GetModuleHandleW(nullptr), WString(strPort.begin(), strPort.end()), u"C:\\quorvane.exe");
        dlg.DoModal();
    }
    KillTimer(nullptr, nProbe);
    UnhookWindowsHookEx(hHook);
    long long nLongest = 0;
    long long nSum = 0;
    for (std::size_t i = 1; i < g_ticks.size(); ++i) {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(g_ticks[i] - g_ticks[i - 1]).count();
        nLongest = std::max(nLongest, ms);
        nSum += ms;
    }
    const long long nMean = g_ticks.size() > 1 ? nSum / static_cast<long long>(g_ticks.size() - 1) : 0;
    std::printf("ticks %zu longest-gap-ms %lld mean-gap-ms %lld loop-gap-ms %lld\n", g_ticks.size(), nLongest, nMean,
                g_nLoopGapMs);
    return 0;
}
