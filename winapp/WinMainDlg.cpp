// CWinMainDlg: the modal run, the dialog procedure and its end.
#include "WinMainDlg.h"

#include "ResourceIds.h"

namespace {

// A drain that left calls queued is continued from this timer rather than by
// posting again at once: posted messages come before input, painting and
// WM_TIMER, so a flood would otherwise starve the operator's keys, the
// painting and the refresh.
constexpr UINT_PTR ID_TIMER_HANDOFF = ID_TIMER_REFRESH + 1;
// The log's edit control follows its model at most this often between
// clicks and refreshes (WinLogControl.h).
constexpr UINT_PTR ID_TIMER_LOG_FLUSH = ID_TIMER_REFRESH + 2;
constexpr UINT LOG_FLUSH_MS = 50;

}  // namespace

CWinMainDlg::CWinMainDlg(HINSTANCE hInstance, WString strPortName, WString strExePath)
    : m_hInstance(hInstance),
      m_nSerialMessage(RegisterWindowMessageW(L"CSerialWnd_DefaultComMsg")),
      m_logWnd(m_gui),
      m_dlg(*this, m_logWnd, std::move(strPortName), std::move(strExePath))
{
    m_hIcon = static_cast<HICON>(LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(m_hInstance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CWinMainDlg::~CWinMainDlg()
{
    if (m_dlg.IsInitDone())
        m_dlg.OnDestroy();
    m_hPostWnd = nullptr;
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    if (m_hSmallIcon)
        DestroyIcon(m_hSmallIcon);
}

INT_PTR CWinMainDlg::DoModal()
{
    return DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, &CWinMainDlg::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND CWinMainDlg::Create()
{
    m_bModeless = true;
    const HWND hWnd = CreateDialogParamW(m_hInstance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr,
                                         &CWinMainDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    if (hWnd)
        ShowWindow(hWnd, SW_SHOW);
    return hWnd;
}

INT_PTR CALLBACK CWinMainDlg::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        auto* pThis = reinterpret_cast<CWinMainDlg*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        pThis->OnInit(hWnd);
        return TRUE;  // the system sets the focus
    }
    auto* pThis = reinterpret_cast<CWinMainDlg*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    return pThis ? pThis->OnMessage(nMessage, wParam, lParam) : FALSE;
}

void CWinMainDlg::OnInit(HWND hWnd)
{
    m_hWnd = hWnd;
    m_logWnd.Attach(Item(IDC_EDIT_LOG));
    m_logWnd.SetOnStale([this] { ::SetTimer(m_hWnd, ID_TIMER_LOG_FLUSH, LOG_FLUSH_MS, nullptr); });
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    m_hPostWnd = hWnd;
    m_dlg.OnInitDialog();
    m_logWnd.Flush();
    // Calls queued before the window existed have had no drain yet.
    ScheduleHandOff();
}

INT_PTR CWinMainDlg::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == m_nSerialMessage) {
        DrainHandOff();
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    switch (nMessage) {
    case WM_COMMAND: {
        const int nId = LOWORD(wParam);
        if (nId == IDOK || nId == IDCANCEL) {
            End(nId);
            return TRUE;
        }
        if (nId == IDC_EDIT_LOG && HIWORD(wParam) == EN_CHANGE) {
            m_logWnd.OnControlChanged();
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && !m_bEnded) {
            const bool bHandled = m_dlg.OnCommand(nId);
            m_logWnd.Flush();
            return bHandled ? TRUE : FALSE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (wParam == ID_TIMER_HANDOFF) {
            ::KillTimer(m_hWnd, ID_TIMER_HANDOFF);
            DrainHandOff();
        } else if (wParam == ID_TIMER_LOG_FLUSH) {
            ::KillTimer(m_hWnd, ID_TIMER_LOG_FLUSH);
            m_logWnd.Flush();
        } else {
            m_dlg.OnTimer(static_cast<int>(wParam));
            m_logWnd.Flush();
        }
        return TRUE;
    case WM_DESTROY:
        m_hPostWnd = nullptr;
        ::KillTimer(m_hWnd, ID_TIMER_HANDOFF);
        ::KillTimer(m_hWnd, ID_TIMER_LOG_FLUSH);
        m_dlg.OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

void CWinMainDlg::End(INT_PTR nResult)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_bModeless)
        ShowWindow(m_hWnd, SW_HIDE);
    else
        EndDialog(m_hWnd, nResult);
    // At once, not when the window goes: a "Reset + Con" loop that runs
    // inside a click sees the end and returns, and a step waiting for this
    // thread is released.
    m_dlg.OnDestroy();
}

void CWinMainDlg::DrainHandOff()
{
    m_bHandOffScheduled = false;
    if (!m_dlg.OnHandOff()) {
        // More is queued: the flag stays set, so that no thread posts again
        // meanwhile, and the next batch comes on the timer, behind the input,
        // the painting and the refresh.
        m_bHandOffScheduled = true;
        ::SetTimer(m_hWnd, ID_TIMER_HANDOFF, USER_TIMER_MINIMUM, nullptr);
    }
}
