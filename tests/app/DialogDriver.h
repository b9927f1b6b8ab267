// A dialog as a rule test drives it: opened on a port, its controls looked at
// and set by id, its buttons clicked as the operator clicks them, its events
// run for a while, ended as the operator ends it. One driver per view: the
// fake view (FakeDialogDriver.cpp) and the Qt dialog (QtDialogDriver.cpp);
// the rule tests (DialogRulesTest.cpp) run against each, so that a view that
// wires a rule wrongly fails the same test as the rule itself.
//
// Threads: the test's thread is the dialog's GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "MainDlg.h"
#include "Text.h"

class CDialogDriver {
public:
    virtual ~CDialogDriver() = default;

    // Makes the dialog on the port, as if the executable were strExe, with
    // the port note (SetPortNote), and shows it: OnInitDialog runs.
    virtual void Open(const std::string& strPort, const std::string& strExe = "/opt/Tools/quorvane",
                      const std::string& strNote = std::string()) = 0;
    // Destroys the dialog, ended or not, as leaving its scope does.
    virtual void Destroy() = 0;
    virtual CMainDlg& Dlg() = 0;
    // Shown, and not ended.
    virtual bool Visible() = 0;

    virtual bool Enabled(int nId) = 0;
    virtual void SetEnabled(int nId, bool bEnabled) = 0;
    virtual WString Text(int nId) = 0;
    virtual void SetText(int nId, const WString& strText) = 0;
    virtual int ProgressPos() = 0;
    // A click as the operator makes it (none on a disabled button); returns
    // once the handler has.
    virtual void Click(int nId) = 0;
    // The log window's text, CR LF line ends.
    virtual WString Log() = 0;
    // What the "..." buttons' chooser answers (the folder and the file shown).
    virtual void SetChooser(std::function<WString(const WString& strFolder, const WString& strFile)> chooser) = 0;

    // Runs the dialog's events (the refresh, the hand-off with the serial
    // events and the notifications' changes) for the time, or until done().
    virtual void RunFor(std::chrono::milliseconds duration) = 0;
    virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
    // fn, once the time has passed, from the dialog's events (also those a
    // handler runs, as the "Reset + Con" loop does).
    virtual void At(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Ends the dialog as Escape does.
    virtual void End() = 0;
};

// The driver of the view this test program is built for.
std::unique_ptr<CDialogDriver> MakeDialogDriver();
