// CMainDlg: the operator's dialog as rules, without a toolkit. It owns the
// one programmer (through its host) and decides everything the dialog shows
// and does: the enabled-state groups (EnableControls), the status and action
// texts and the 250 ms refresh (RefreshStatus), the click handlers with the
// "Reset + Con" loop, the reactions to the programmer's notifications, the
// port (its log lines, the hang-up and the reopening) and the default paths.
// A view (CDialogView, one per toolkit) shows it: controls, layout, font,
// timers and the event loop.
//
// Threads:
//   - GUI thread: construction, OnInitDialog, OnCommand and the click
//     handlers, OnTimer and the refresh, OnHandOff (the view's drain of the
//     hand-off, which also carries the serial listener's messages to
//     OnSerialMessage), OnDestroy and the destruction. OnHandOff runs one
//     batch of at most 20 ms, so that the toolkit's own events (keys, the
//     close box, the refresh, painting) get their turn however fast the board
//     sends.
//   - Timer thread: OnProgrammerNotify, called by the programmer's state
//     machine. It changes controls through the hand-off's Send, which waits
//     until the GUI thread has carried the change out; its log lines go
//     through the programmer's LogAppend, which waits the same way.
//   - The "Reset + Con" loop runs GUI-thread work itself (the view's pending
//     events and the hand-off's calls), so ticks, serial events, clicks and
//     the end of the dialog are handled in the middle of it; it returns once
//     the dialog ends.
//
// Closing: the view's end of the dialog calls OnDestroy, which sets
// g_bClosing, stops the refresh and shuts the hand-off down, so a
// state-machine step that waits for the GUI thread is released and no
// further step runs. The destructor then destroys the programmer (timer
// stopped, port closed) while the view and its controls still exist.
//
// This header is a view's way in, also for a view built with <windows.h>: it
// names the engine's classes without their headers, whose names (EV_RXCHAR,
// PostMessage, ...) the system's macros would take.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "DialogView.h"
#include "Text.h"

class CGuiThread;
class CLogControl;
class CProgrammer;
class CProgrammerHost;

class CMainDlg {
public:
    // The period of the status refresh.
    static constexpr int REFRESH_PERIOD_MS = 250;

    // logWnd is the log window (IDC_EDIT_LOG); its hand-off (logWnd.Gui()) is
    // the dialog's GUI thread. Both outlive this object, as the view does.
    // strPortName is the port to open ("COM2", a device, "auto"); strExePath
    // the running executable's path, from which the default paths are made.
    CMainDlg(CDialogView& view, CLogControl& logWnd, WString strPortName, WString strExePath);
    virtual ~CMainDlg();

    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // What to log, in place of the failed open's reason, when the port does
    // not open (the port "auto" that found no device). Before OnInitDialog.
    void SetPortNote(WString strNote) { m_strPortNote = std::move(strNote); }

    // The view's calls (see DialogView.h).
    bool OnInitDialog();
    void OnDestroy();
    // A button was clicked: its handler; false for an id that has none.
    bool OnCommand(int nId);
    void OnTimer(int nIdEvent);
    // One batch of the hand-off's calls; true when nothing is left for now.
    bool OnHandOff();

    // Operator commands and status display.
    void EnableControls(bool bEnable, bool bAll);
    void EnableLineButtons();
    void RefreshStatus();
    void OnBnClickedUnitNr();
    void OnBnClickedConnect();
    void OnBnClickedResetCon();
    void OnBnClickedGetVersion();
    void OnBnClickedStartAppl();
    void OnBnClickedDownload();
    void OnBnClickedEeprom();
    void OnBnClickedBrowseFlash();
    void OnBnClickedBrowseEeprom();

    CProgrammer& Programmer() { return m_programmer; }
    CGuiThread& Gui() { return m_gui; }
    bool IsPortOpened() const { return m_bPortOpened != 0; }
    bool IsInitDone() const { return m_bInitDone; }
    bool IsDestroyed() const { return m_bDestroyed; }

    // The directory of an executable path, with its trailing separator ('/'
    // or '\'): only the file name goes, even where the same name occurs in
    // the directory.
    static WString ExecutableDir(const WString& strExePath);

private:
    friend void OnProgrammerNotify(int type);

    // The serial port's event message (the hand-off carries it): its first
    // parameter to the programmer's receive path.
    std::intptr_t OnSerialMessage(std::uintptr_t wParam, std::intptr_t lParam);

    // After a command: false, with a line in the log, when the engine dropped
    // it (the port is open but another operation runs); the caller then
    // gives the controls back their state from before the click.
    bool CommandTaken(bool bTaken);
    // The port (MainDlgPort.cpp). After a failed open, beneath the
    // programmer's own line: which device failed and why, with the way out
    // where there is one; after a good one, which device it is.
    void LogPortFailure();
    void LogPortOpened();
    // Before Connect and Reset + Con: a port that did not open, or whose
    // device has gone away, is opened again by the name the dialog was given
    // (the device may be back), and the engine listens for the banner as after
    // the start. False, with the reason in the log, when it does not open.
    bool EnsurePort();
    // Once a refresh finds the device gone: a line that says so and how to go on.
    void WatchDevice();
    // Why a command was not taken when the port is unusable; false when it is usable.
    bool LogPortUnusable();
    // "/dev/ttyS1 (COM2)": the device, and the name given when that differs.
    WString PortText() const;
    // The "..." buttons (MainDlgBrowse.cpp): a file chooser for the field.
    void BrowseFor(int nFieldId);
    // The unit number in its field, as "%u".
    void ShowUnitNr();
    // One poll of the "Reset + Con" loop: the view's pending events, then at
    // most one hand-off call. False once the dialog is ending.
    bool PumpPending();

    CDialogView& m_view;
    CLogControl& m_logWnd;
    CGuiThread& m_gui;
    // The engine: the programmer with its serial window; notifications reach
    // OnProgrammerNotify through it, serial messages OnSerialMessage.
    std::unique_ptr<CProgrammerHost> m_pHost;
    CProgrammer& m_programmer;
    int m_nTimer = 0;
    std::int32_t m_bPortOpened = 0;
    WString m_strFlashPath;
    WString m_strEepromPath;
    std::int32_t m_nUnitNr = 0;

    WString m_strPortName;
    WString m_strPortNote;
    // PortText() when the port last opened: the device that may go away.
    WString m_strOpenedPort;
    WString m_strExePath;
    // The last percentage shown; -1 so that the first tick always shows it.
    int m_nLastPercent = -1;
    // The engine's count of commands taken when the action field was last
    // written: an operation that began and ended between two ticks is shown too.
    unsigned m_nActionCommands = 0;
    // The device's going away has been told in the log (WatchDevice).
    bool m_bGoneSaid = false;
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
    // While a "Reset + Con" loop runs, it takes the hand-off's calls itself,
    // one per poll, and looks at the flag right after each.
    int m_nResetConDepth = 0;
};

// The programmer's notification function; timer thread.
void OnProgrammerNotify(int type);

// The one main dialog, for OnProgrammerNotify; null when there is none.
extern std::atomic<CMainDlg*> g_pMainDlg;
