#include "MainApp.h"

#include "Programmer.h"
#include "QtMainDlg.h"

CMainApp theApp;

bool CMainApp::InitInstance(const QString& strPortName, const QString& strPortNote, bool bFast)
{
    // No socket layer to start: nothing in this tool uses sockets, and this
    // platform needs no initialisation before it could.
    // No registry either: the tool stores no settings, so there is no key to set.

    CQtMainDlg dlg(nullptr, strPortName);
    dlg.SetPortNote(strPortNote);
    dlg.Dlg().Programmer().SetReplyDriven(bFast);
    dlg.DoModal();
    // Leaving this scope destroys the dialog: the programmer stops its timer
    // and closes the port before the widgets go.
    return false;
}
