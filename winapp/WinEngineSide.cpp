#include "WinEngineSide.h"

#include "MainDlg.h"
#include "PortAuto.h"
#include "Programmer.h"

std::string ChooseAutoPort(WString& strNote)
{
    const CAutoPort choice = ResolveAutoPort(CPortScan());
    if (choice.Found())
        return choice.Device();
    strNote = u"Port auto: " + FromUtf8(choice.Message());
    return "auto";
}

void SetReplyDriven(CMainDlg& dlg, bool bOn)
{
    dlg.Programmer().SetReplyDriven(bOn);
}
