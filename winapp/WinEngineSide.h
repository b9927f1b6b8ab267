// What the Windows dialog's start asks of the engine, behind a header without
// the engine's own: their names (EV_RXCHAR, PostMessage, ...) collide with
// <windows.h>'s macros, so WinEngineSide.cpp includes no system header.
#pragma once

#include <string>

#include "Text.h"

class CMainDlg;

// The port "auto": the one USB serial port present, or "auto" (which then
// does not open) with strNote saying what was found instead.
std::string ChooseAutoPort(WString& strNote);

// The engine's reply-driven mode (--fast).
void SetReplyDriven(CMainDlg& dlg, bool bOn);
