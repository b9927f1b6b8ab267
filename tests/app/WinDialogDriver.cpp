// The rule tests against the Windows dialog (winapp/), in the test's own
// process under Wine: the dialog made modeless from the same template, its
// controls looked at and set through their windows, a click sent as the
// button sends it, its messages run by a message loop of the test's.
#include "WinMainDlg.h"

#include <commctrl.h>

#include <map>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "ResourceIds.h"

namespace {

std::map<UINT_PTR, std::function<void()>> g_at;

void CALLBACK OnAtTimer(HWND, UINT, UINT_PTR nId, DWORD)
{
    KillTimer(nullptr, nId);
    const auto it = g_at.find(nId);
    if (it == g_at.end())
        return;
    const std::function<void()> fn = std::move(it->second);
    g_at.erase(it);
    fn();
}

WString WindowText(HWND hWnd)
{
    const int nLength = GetWindowTextLengthW(hWnd);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(nLength) + 1, L'\0');
    const int nCopied = GetWindowTextW(hWnd, buffer.data(), nLength + 1);
    return WString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(nCopied));
}

class CWinDialogDriver : public CDialogDriver {
public:
    ~CWinDialogDriver() override { Destroy(); }

    void Open(const std::string& strPort, const std::string& strExe, const std::string& strNote) override
    {
        Destroy();
        m_pDlg = std::make_unique<CWinMainDlg>(GetModuleHandleW(nullptr), FromUtf8(strPort), FromUtf8(strExe));
        m_pDlg->SetPortNote(FromUtf8(strNote));
        m_pDlg->SetFileChooser([this](HWND, const WString& strFolder, const WString& strFile) {
            return m_chooser ? m_chooser(strFolder, strFile) : WString();
        });
        m_hWnd = m_pDlg->Create();
    }

    void Destroy() override
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        m_pDlg.reset();
    }

    CMainDlg& Dlg() override { return m_pDlg->Dlg(); }
    bool Visible() override { return m_hWnd && IsWindowVisible(m_hWnd) && !m_pDlg->IsEnded(); }
    bool Enabled(int nId) override { return IsWindowEnabled(Item(nId)) != FALSE; }
    void SetEnabled(int nId, bool bEnabled) override { EnableWindow(Item(nId), bEnabled ? TRUE : FALSE); }
    WString Text(int nId) override { return WindowText(Item(nId)); }
    void SetText(int nId, const WString& strText) override
    {
        SetWindowTextW(Item(nId), reinterpret_cast<const wchar_t*>(strText.c_str()));
    }
    int ProgressPos() override { return static_cast<int>(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0)); }

    void Click(int nId) override
    {
        // What the button sends its dialog when clicked; a disabled one sends nothing.
        const HWND hItem = Item(nId);
        if (!m_pDlg->IsEnded() && IsWindowEnabled(hItem))
            SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(hItem));
    }

    // The log as the edit control shows it, once it has caught up with its
    // model (it does within 50 ms: WinLogControl.h).
    WString Log() override
    {
        if (m_pDlg->LogControl().IsStale())
            RunUntil([this] { return !m_pDlg->LogControl().IsStale(); }, std::chrono::milliseconds(1000));
        return WindowText(Item(IDC_EDIT_LOG));
    }

    void SetChooser(std::function<WString(const WString&, const WString&)> chooser) override
    {
        m_chooser = std::move(chooser);
    }

    void RunFor(std::chrono::milliseconds duration) override
    {
        RunUntil([] { return false; }, duration);
    }

    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!m_hWnd || !IsDialogMessageW(m_hWnd, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
    }

    void At(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        const UINT_PTR nId = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), &OnAtTimer);
        g_at[nId] = std::move(fn);
    }

    // As Escape does: the cancel command.
    void End() override { SendMessageW(m_hWnd, WM_COMMAND, IDCANCEL, 0); }

private:
    HWND Item(int nId) const { return GetDlgItem(m_hWnd, nId); }

    std::unique_ptr<CWinMainDlg> m_pDlg;
    HWND m_hWnd = nullptr;
    std::function<WString(const WString&, const WString&)> m_chooser;
};

}  // namespace

std::unique_ptr<CDialogDriver> MakeDialogDriver()
{
    return std::make_unique<CWinDialogDriver>();
}
