// quorvane.exe: the operator dialog for Windows. See WinAppOptions.cpp for
// the command line; --help, --version and a wrong option are answered on the
// console or in the output they were started with, else in a message box.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QvVersion.h"
#include "ResourceIds.h"
#include "WinAppOptions.h"
#include "WinEngineSide.h"
#include "WinMainDlg.h"
#include "WinText.h"

namespace {

// Per-monitor aware (the manifest says so too), so that the dialog units
// scale with each display. Each call is tried by name: an older Windows lacks
// the newer ones, and a failure (already set, unknown context) is no error.
void MakeDpiAware()
{
    const HMODULE hUser = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto pSet = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(hUser, "SetProcessDpiAwarenessContext")))) {
        if (pSet(reinterpret_cast<HANDLE>(-4)) || pSet(reinterpret_cast<HANDLE>(-3)))  // per monitor V2, V1
            return;
    }
    SetProcessDPIAware();
}

// The text where the operator started the program: its output when it has
// one (a console, a pipe, a file), the console it was started from, or a
// message box.
void Tell(const std::wstring& strText, bool bError)
{
    HANDLE hOut = GetStdHandle(bError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    bool bAttached = false;
    if ((hOut == nullptr || hOut == INVALID_HANDLE_VALUE || GetFileType(hOut) == FILE_TYPE_UNKNOWN) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        hOut = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        bAttached = true;
    }
    if (hOut != nullptr && hOut != INVALID_HANDLE_VALUE && GetFileType(hOut) != FILE_TYPE_UNKNOWN) {
        DWORD dwMode = 0;
        DWORD dwWritten = 0;
        if (GetConsoleMode(hOut, &dwMode)) {
            WriteConsoleW(hOut, strText.c_str(), static_cast<DWORD>(strText.size()), &dwWritten, nullptr);
        } else {
            const std::string strUtf8 = Utf8FromWide(strText);
            WriteFile(hOut, strUtf8.data(), static_cast<DWORD>(strUtf8.size()), &dwWritten, nullptr);
        }
        if (bAttached)
            CloseHandle(hOut);
        return;
    }
    MessageBoxW(nullptr, strText.c_str(), L"Quorvane", MB_OK | (bError ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> arguments;
    int nCount = 0;
    if (LPWSTR* ppArgs = CommandLineToArgvW(GetCommandLineW(), &nCount)) {
        for (int i = 0; i < nCount; ++i)
            arguments.emplace_back(ppArgs[i]);
        LocalFree(ppArgs);
    }
    return arguments;
}

std::wstring ExecutablePath()
{
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD nLength = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), nLength);
}

WString ToWString(const std::wstring& strText)
{
    return WString(strText.begin(), strText.end());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int)
{
    SWinAppOptions options;
    ApplyEnvironmentPort(_wgetenv(L"QUORVANE_PORT"), options);
    std::wstring strError;
    switch (ParseWinAppOptions(Arguments(), options, strError)) {
    case EWinAppParse::HELP:
        Tell(WinAppUsageText(), false);
        return 0;
    case EWinAppParse::VERSION:
        Tell(L"quorvane " + WideFromUtf8(QV_VERSION) + L"\r\n", false);
        return 0;
    case EWinAppParse::FAILED:
        Tell(L"quorvane: " + strError + L"\r\n" + WinAppUsageText(), true);
        return 1;
    case EWinAppParse::RUN:
        break;
    }

    MakeDpiAware();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    // The application's sockets layer, version 1.1, as the dialog has always
    // started it; nothing in the tool uses sockets.
    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(1, 1), &wsaData) != 0) {
        wchar_t szText[256] = L"Windows sockets initialization failed.";
        LoadStringW(hInstance, IDS_SOCKETS_INIT_FAILED, szText, 256);
        MessageBoxW(nullptr, szText, L"Quorvane", MB_OK);
        return 0;
    }

    WString strPortNote;
    if (options.strPort == L"auto")
        options.strPort = WideFromUtf8(ChooseAutoPort(strPortNote));

    {
        CWinMainDlg dlg(hInstance, ToWString(options.strPort), ToWString(ExecutablePath()));
        dlg.SetPortNote(strPortNote);
        SetReplyDriven(dlg.Dlg(), options.bFast);
        dlg.DoModal();
        // Leaving this scope destroys the dialog: the programmer stops its
        // timer and closes the port first.
    }
    WSACleanup();
    return 0;
}
