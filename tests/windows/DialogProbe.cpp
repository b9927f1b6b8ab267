// dialog-probe.exe: looks at and works the operator's Windows dialog from
// outside, as another program in the same Wine session, through the
// dialog's own controls: what it reads is what the window shows.
//
//   dialog-probe find MS                 wait for the dialog; prints its title
//   dialog-probe state                   prints "ID 0|1 TEXT" for each control
//   dialog-probe click ID                a button click (BM_CLICK), posted
//   dialog-probe wait ID TEXT MS         until the control's text is TEXT
//   dialog-probe wait-log TEXT MS        until the log holds TEXT
//   dialog-probe wait-enabled ID 0|1 MS  until the control is so
//   dialog-probe log                     prints the log's text
//   dialog-probe close                   the cancel command (Escape, the close box)
//   dialog-probe size                    the dialog's client area and the Exit button, in pixels: "W H BW BH"
//   dialog-probe close-chooser           the same for an open file chooser ("Choose a HEX file")
//
// Exit 0 when done, 1 on a time-out or no dialog, 2 on a wrong command line.
// The text of an edit control of another process is read with WM_GETTEXT
// (GetWindowText gives "" for it).
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ResourceIds.h"

namespace {

constexpr const wchar_t* TITLE_START = L"Velmora - Quorvane Tool - V";
const int CONTROLS[] = {IDOK,           IDC_BTN_UNITNR,        IDC_EDIT_UNITNR,      IDC_BTN_RESET_CONNECT,
                        IDC_BTN_CONNECT, IDC_BTN_GET_VERSION,  IDC_BTN_START_APPL,   IDC_BTN_EEPROM,
                        IDC_EDIT_EEPROM_FILE, IDC_BTN_BROWSE_EEPROM, IDC_BTN_DOWNLOAD, IDC_EDIT_FLASH_FILE,
                        IDC_BTN_BROWSE_FLASH, IDC_EDIT_LOG,    IDC_PROGRESS,         IDC_EDIT_ACTION,
                        IDC_EDIT_STATUS, IDC_EDIT_PERCENT};

void Print(const std::wstring& strText)
{
    const int nBytes = WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string strUtf8(static_cast<std::size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), strUtf8.data(), nBytes, nullptr,
                        nullptr);
    DWORD dwWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), strUtf8.data(), static_cast<DWORD>(strUtf8.size()), &dwWritten, nullptr);
}

std::wstring Text(HWND hWnd)
{
    DWORD_PTR nLength = 0;
    if (!SendMessageTimeoutW(hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &nLength))
        return L"<no answer>";
    std::wstring strText(static_cast<std::size_t>(nLength) + 1, L'\0');
    DWORD_PTR nCopied = 0;
    SendMessageTimeoutW(hWnd, WM_GETTEXT, strText.size(), reinterpret_cast<LPARAM>(strText.data()), SMTO_ABORTIFHUNG,
                        2000, &nCopied);
    strText.resize(static_cast<std::size_t>(nCopied));
    return strText;
}

struct SFind {
    HWND hDialog = nullptr;
};

BOOL CALLBACK OnWindow(HWND hWnd, LPARAM lParam)
{
    wchar_t szClass[64] = {};
    wchar_t szTitle[256] = {};
    GetClassNameW(hWnd, szClass, 64);
    GetWindowTextW(hWnd, szTitle, 256);
    if (std::wstring(szClass) == L"#32770" && std::wstring(szTitle).starts_with(TITLE_START)) {
        reinterpret_cast<SFind*>(lParam)->hDialog = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindDialog()
{
    SFind find;
    EnumWindows(&OnWindow, reinterpret_cast<LPARAM>(&find));
    return find.hDialog;
}

template <typename Done>
bool WaitFor(int nMs, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring strCommand = argv[1];
    auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
    auto number = [&](int i) { return i < argc ? _wtoi(argv[i]) : 0; };

    if (strCommand == L"close-chooser") {
        const HWND hChooser = FindWindowW(L"#32770", L"Choose a HEX file");
        return hChooser && PostMessageW(hChooser, WM_COMMAND, IDCANCEL, 0) ? 0 : 1;
    }
    if (strCommand == L"find") {
        HWND hDialog = nullptr;
        if (!WaitFor(number(2), [&] { return (hDialog = FindDialog()) != nullptr; }))
            return 1;
        Print(Text(hDialog) + L"\n");
        return 0;
    }
    const HWND hDialog = FindDialog();
    if (!hDialog) {
        Print(L"no dialog\n");
        return 1;
    }
    auto item = [&](int nId) { return GetDlgItem(hDialog, nId); };

    if (strCommand == L"state") {
        for (const int nId : CONTROLS) {
            const HWND hItem = item(nId);
            std::wstring strLine = std::to_wstring(nId) + L" " + (IsWindowEnabled(hItem) ? L"1" : L"0");
            if (nId != IDC_EDIT_LOG)
                strLine += L" " + Text(hItem);
            if (nId == IDC_PROGRESS) {
                DWORD_PTR nPos = 0;
                SendMessageTimeoutW(hItem, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &nPos);
                strLine += std::to_wstring(nPos);
            }
            Print(strLine + L"\n");
        }
        return 0;
    }
    if (strCommand == L"size") {
        RECT client{};
        RECT exit{};
        GetClientRect(hDialog, &client);
        GetWindowRect(item(IDOK), &exit);
        Print(std::to_wstring(client.right - client.left) + L" " + std::to_wstring(client.bottom - client.top) + L" " +
              std::to_wstring(exit.right - exit.left) + L" " + std::to_wstring(exit.bottom - exit.top) + L"\n");
        return 0;
    }
    if (strCommand == L"click")
        return PostMessageW(item(number(2)), BM_CLICK, 0, 0) ? 0 : 1;
    if (strCommand == L"wait")
        return WaitFor(number(4), [&] { return Text(item(number(2))) == arg(3); }) ? 0 : 1;
    if (strCommand == L"wait-log")
        return WaitFor(number(3), [&] { return Text(item(IDC_EDIT_LOG)).find(arg(2)) != std::wstring::npos; }) ? 0 : 1;
    if (strCommand == L"wait-enabled")
        return WaitFor(number(4), [&] { return (IsWindowEnabled(item(number(2))) ? 1 : 0) == number(3); }) ? 0 : 1;
    if (strCommand == L"log") {
        Print(Text(item(IDC_EDIT_LOG)));
        return 0;
    }
    if (strCommand == L"close")
        return PostMessageW(hDialog, WM_COMMAND, IDCANCEL, 0) ? 0 : 1;
    return 2;
}
