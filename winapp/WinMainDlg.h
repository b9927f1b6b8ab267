// CWinMainDlg: the operator's dialog as a native Windows dialog, a view
// (CDialogView) of the dialog's rules (CMainDlg, dialog/MainDlg.h) over the
// template IDD_MAIN_DIALOG of quorvane.rc. It carries the window's messages
// to the rules: a click (BN_CLICKED) becomes CMainDlg::OnCommand, WM_TIMER of
// the refresh CMainDlg::OnTimer, the registered "CSerialWnd_DefaultComMsg"
// (posted by the hand-off's wake-up, carrying the serial port's events and the
// engine's calls) a drain, CMainDlg::OnHandOff. IDOK and IDCANCEL (Exit, Enter
// through the default button, Escape, the close box) end the dialog, as the
// platform's default path does; Ctrl+Enter breaks a line in the log.
//
// Threads: GUI thread (the one that runs DoModal), but for ScheduleHandOff,
// which the timer and listener threads reach through the hand-off's wake-up.
//
// Closing: the end of the dialog calls CMainDlg::OnDestroy at once, so that a
// "Reset + Con" loop running inside a click ends too; the destructor destroys
// the rules and with them the programmer (timer stopped, port closed) while
// the log control and the hand-off still exist.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "DialogView.h"
#include "GuiThread.h"
#include "MainDlg.h"
#include "WinLogControl.h"

class CWinMainDlg : private CDialogView {
public:
    // strExePath stands for the running executable's path (the default paths
    // are made from it).
    CWinMainDlg(HINSTANCE hInstance, WString strPortName, WString strExePath);
    ~CWinMainDlg() override;

    CWinMainDlg(const CWinMainDlg&) = delete;
    CWinMainDlg& operator=(const CWinMainDlg&) = delete;

    // Runs the dialog modally; its result (IDOK, IDCANCEL, -1 when it could
    // not be made).
    INT_PTR DoModal();
    // The same dialog without its own loop (the caller's runs it, as a test's
    // does): the window, shown, or null. Destroy it with DestroyWindow.
    HWND Create();
    HWND Window() const { return m_hWnd; }
    bool IsEnded() const { return m_bEnded; }
    void SetPortNote(const WString& strNote) { m_dlg.SetPortNote(strNote); }
    CMainDlg& Dlg() { return m_dlg; }
    CWinLogControl& LogControl() { return m_logWnd; }

    // How the "..." buttons ask for a file: the folder to start in and the
    // file to show chosen; the path chosen, or empty for Cancel. The
    // dialog's own is the system's chooser (GetOpenFileName); tests may put
    // theirs in place.
    using FileChooser = std::function<WString(HWND hOwner, const WString& strFolder, const WString& strFile)>;
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    static WString ChooseHexFile(HWND hOwner, const WString& strFolder, const WString& strFile);

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);
    void OnInit(HWND hWnd);
    void End(INT_PTR nResult);
    void DrainHandOff();
    HWND Item(int nId) const { return GetDlgItem(m_hWnd, nId); }

    // CDialogView (WinMainDlgView.cpp).
    void SetTitle(const WString& strTitle) override;
    void EnableItem(int nId, bool bEnable) override;
    bool IsItemEnabled(int nId) const override;
    void SetItemText(int nId, const WString& strText) override;
    WString GetItemText(int nId) const override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    int SetTimer(int nIdEvent, int nElapseMs) override;
    void KillTimer(int nTimerId) override;
    WString ChooseFile(const WString& strFolder, const WString& strFile) override;
    void ScheduleHandOff() override;
    void ProcessPendingEvents() override;

    HINSTANCE m_hInstance;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HWND m_hWnd = nullptr;
    // The window the other threads post to; null before it exists and after
    // it is gone.
    std::atomic<HWND> m_hPostWnd{nullptr};
    const UINT m_nSerialMessage;
    bool m_bEnded = false;
    bool m_bModeless = false;
    FileChooser m_fileChooser = &CWinMainDlg::ChooseHexFile;
    // The hand-off and the log control come before the rules: the
    // programmer's destructor shuts the hand-off down, its listener posts
    // through it and its steps log, until it is gone.
    CGuiThread m_gui;
    CWinLogControl m_logWnd;
    // Set from any thread while a drain is posted or waits on its timer.
    std::atomic<bool> m_bHandOffScheduled{false};
    CMainDlg m_dlg;
};
