// CDialogView: what the dialog's rules (CMainDlg) ask of the window that
// shows them. One view per toolkit: the Qt dialog (app/QtMainDlg.h), a
// Windows dialog. A view owns the controls, the toolkit's event loop and its
// timers; the rules decide every text, every enabled state and every command.
//
// Controls are named by their ids (ResourceIds.h); what each id is, is the
// template (DialogTemplate.h). Texts are UTF-16.
//
// What the view calls on CMainDlg, and when:
//   - OnInitDialog once the controls exist, before the dialog is first shown;
//   - OnCommand(nId) for a click on a button (never for a disabled one); the
//     OK and cancel commands (Exit, Enter, Escape, the close box) are the
//     view's: they end the dialog, and its end calls OnDestroy;
//   - OnTimer(nTimerId) on each tick of a timer SetTimer started;
//   - OnHandOff after ScheduleHandOff asked for it; when it returns false,
//     the view asks again (behind the toolkit's own pending events).
//
// Threads: every call comes on the GUI thread (the thread that runs the
// dialog's hand-off, CGuiThread), except ScheduleHandOff, which any thread
// may make. Lifetime: the view outlives the CMainDlg it shows.
#pragma once

#include "Text.h"

class CDialogView {
public:
    virtual ~CDialogView() = default;

    virtual void SetTitle(const WString& strTitle) = 0;

    // A control's enabled state.
    virtual void EnableItem(int nId, bool bEnable) = 0;
    virtual bool IsItemEnabled(int nId) const = 0;
    // The text of a single-line edit control.
    virtual void SetItemText(int nId, const WString& strText) = 0;
    virtual WString GetItemText(int nId) const = 0;
    // The progress bar (IDC_PROGRESS).
    virtual void SetProgressRange(int nLow, int nHigh) = 0;
    virtual void SetProgressPos(int nPos) = 0;

    // A periodic timer of the GUI thread, every nElapseMs; its ticks call
    // CMainDlg::OnTimer. The id to stop it with, 0 when none was started.
    virtual int SetTimer(int nIdEvent, int nElapseMs) = 0;
    virtual void KillTimer(int nTimerId) = 0;

    // Asks the operator for an existing file (HEX files first), starting in
    // strFolder with strFile shown chosen when it is not empty; the path
    // chosen, or empty for Cancel. Modal: the GUI thread's events (the
    // refresh, the serial events, the hand-off) go on meanwhile.
    virtual WString ChooseFile(const WString& strFolder, const WString& strFile) = 0;

    // Any thread: have CMainDlg::OnHandOff run on the GUI thread soon, behind
    // the events the toolkit already has waiting. Cheap and never blocking: it
    // is called each time a call is queued for the GUI thread.
    virtual void ScheduleHandOff() = 0;
    // Handles the events the toolkit has waiting (input, timers, painting,
    // the end of the dialog) and returns without waiting for new ones. The
    // "Reset + Con" loop calls it between its polls.
    virtual void ProcessPendingEvents() = 0;
};
