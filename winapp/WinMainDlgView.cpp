// CWinMainDlg as the rules' view: controls by id, the timer, the file
// chooser, and the hand-off's drain through the registered message.
#include "WinMainDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

#include "ResourceIds.h"

namespace {

const wchar_t* Wide(const WString& strText)
{
    return reinterpret_cast<const wchar_t*>(strText.c_str());
}

WString WindowText(HWND hWnd)
{
    const int nLength = GetWindowTextLengthW(hWnd);
    if (nLength <= 0)
        return WString();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(nLength) + 1, L'\0');
    const int nCopied = GetWindowTextW(hWnd, buffer.data(), nLength + 1);
    return WString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(nCopied));
}

}  // namespace

void CWinMainDlg::SetTitle(const WString& strTitle)
{
    SetWindowTextW(m_hWnd, Wide(strTitle));
}

void CWinMainDlg::EnableItem(int nId, bool bEnable)
{
    const HWND hItem = Item(nId);
    if (!hItem)
        return;
    // A control that loses its enabled state while it has the focus would
    // leave the keyboard nowhere: the focus goes to the default button (Exit,
    // always enabled), not to the next tab stop, which may be the log, where
    // the dialog would select all the text.
    if (!bEnable && GetFocus() == hItem)
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDOK)), TRUE);
    EnableWindow(hItem, bEnable ? TRUE : FALSE);
}

bool CWinMainDlg::IsItemEnabled(int nId) const
{
    const HWND hItem = Item(nId);
    return hItem && IsWindowEnabled(hItem);
}

void CWinMainDlg::SetItemText(int nId, const WString& strText)
{
    SetDlgItemTextW(m_hWnd, nId, Wide(strText));
}

WString CWinMainDlg::GetItemText(int nId) const
{
    const HWND hItem = Item(nId);
    return hItem ? WindowText(hItem) : WString();
}

void CWinMainDlg::SetProgressRange(int nLow, int nHigh)
{
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(nLow), nHigh);
}

void CWinMainDlg::SetProgressPos(int nPos)
{
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
}

int CWinMainDlg::SetTimer(int nIdEvent, int nElapseMs)
{
    return static_cast<int>(::SetTimer(m_hWnd, static_cast<UINT_PTR>(nIdEvent), static_cast<UINT>(nElapseMs), nullptr));
}

void CWinMainDlg::KillTimer(int nTimerId)
{
    ::KillTimer(m_hWnd, static_cast<UINT_PTR>(nTimerId));
}

WString CWinMainDlg::ChooseFile(const WString& strFolder, const WString& strFile)
{
    return m_fileChooser ? m_fileChooser(m_hWnd, strFolder, strFile) : WString();
}

WString CWinMainDlg::ChooseHexFile(HWND hOwner, const WString& strFolder, const WString& strFile)
{
    // The chooser's own message loop dispatches this dialog's messages too:
    // the refresh, the serial events and the engine's calls go on meanwhile.
    std::vector<wchar_t> path(32768, L'\0');
    if (!strFile.empty() && strFile.size() < path.size())
        std::copy(strFile.begin(), strFile.end(), path.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = L"HEX files (*.hex)\0*.hex\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrInitialDir = strFolder.empty() ? nullptr : Wide(strFolder);
    ofn.lpstrTitle = L"Choose a HEX file";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn))
        return WString();
    return WString(reinterpret_cast<const char16_t*>(path.data()));
}

void CWinMainDlg::ScheduleHandOff()
{
    // Any thread. One posted drain serves every call queued until it runs.
    // Before the window exists and after it has gone nothing is posted; the
    // window's start drains what came before it.
    const HWND hWnd = m_hPostWnd.load();
    if (!hWnd || m_bHandOffScheduled.exchange(true))
        return;
    if (!PostMessageW(hWnd, m_nSerialMessage, 0, 0))
        m_bHandOffScheduled = false;
}

void CWinMainDlg::ProcessPendingEvents()
{
    // Bounded: under a flood the listener posts as fast as its messages are
    // taken, and the "Reset + Con" loop must get back to its own polls.
    MSG msg;
    for (int n = 0; n < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) {
            // For the loop that runs the dialog.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!m_hWnd || !IsDialogMessageW(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}
