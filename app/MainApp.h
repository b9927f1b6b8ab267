// CMainApp: the application object. It runs the one modal dialog and ends
// when the dialog has closed. GUI thread.
#pragma once

#include <QString>

class CMainApp {
public:
    virtual ~CMainApp() = default;

    // Always false: the application ends as soon as the dialog has closed.
    // strPortNote: see CMainDlg::SetPortNote; bFast: the engine's reply-driven mode.
    bool InitInstance(const QString& strPortName, const QString& strPortNote = QString(), bool bFast = false);
};

extern CMainApp theApp;
