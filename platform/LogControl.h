// The operations of a multi-line edit control that the log append uses.
//
// Positions are character indexes into the control's text; lines end in CR LF
// and every line but the last is taken to end so. All operations are for the
// GUI thread that owns the control (Gui()); calls from other threads go through
// CGuiThread::Send.
#pragma once

#include "GuiThread.h"
#include "Text.h"

class CLogControl {
public:
    explicit CLogControl(CGuiThread& gui) : m_gui(gui) {}
    virtual ~CLogControl() = default;

    CGuiThread& Gui() const { return m_gui; }

    virtual int GetLineCount() = 0;                     // at least 1, also when empty
    virtual void SetRedraw(bool bRedraw) = 0;
    virtual void GetSel(int& nStart, int& nEnd) = 0;
    virtual int LineLength(int nCharIndex) = 0;         // of the line holding the index, without CR LF
    virtual WString GetLineText(int nCharIndex) = 0;    // the text of that line, without CR LF
    virtual int GetTextLength() = 0;                    // the whole text's length
    virtual void SetSel(int nStart, int nEnd) = 0;      // -1 as start removes the selection; beyond the end falls to the end
    virtual void ReplaceSel(const WString& text) = 0;   // not undoable
    virtual void ScrollCaret() = 0;

private:
    CGuiThread& m_gui;
};
