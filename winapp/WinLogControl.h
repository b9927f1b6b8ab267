// The log control over a Windows multi-line edit control (IDC_EDIT_LOG): the
// control's own messages, whose positions count CR LF as two characters, as
// the log's rules do. The text limit is lifted (the default, some 30,000
// characters, is less than 500 full lines). GUI thread only (Gui()).
#pragma once

#include <windows.h>

#include "LogControl.h"

class CWinLogControl : public CLogControl {
public:
    explicit CWinLogControl(CGuiThread& gui) : CLogControl(gui) {}

    void Attach(HWND hEdit);
    HWND Edit() const { return m_hEdit; }

    int GetLineCount() override;
    void SetRedraw(bool bRedraw) override;
    void GetSel(int& nStart, int& nEnd) override;
    int LineLength(int nCharIndex) override;
    WString GetLineText(int nCharIndex) override;
    int GetTextLength() override;
    void SetSel(int nStart, int nEnd) override;
    void ReplaceSel(const WString& text) override;
    void ScrollCaret() override;

private:
    HWND m_hEdit = nullptr;
};
