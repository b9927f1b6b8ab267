// The log control of the Windows dialog: the rules' operations on a text
// model (CLogTextModel, the same positions as the edit control: CR LF counts
// two), and the multi-line edit control (IDC_EDIT_LOG) brought up to it by
// Flush. Each change of the edit control costs time in proportion to all its
// text (Wine's takes some 20 ms with a full log), so a flood's appends, one
// per serial event, would hold the GUI thread; the view flushes after each
// click, each refresh and at most every 50 ms otherwise, in one or two
// replacements: the oldest lines cut, the new text added.
//
// The operator's side: the caret and selection the operator sets in the edit
// control are read into the model before the rules' next call, and text the
// operator types replaces the model's (EN_CHANGE, OnControlChanged). What
// the operator does in the 50 ms before a flush is overwritten by it.
// The text limit is lifted (the default, some 30,000 characters, is less than
// 500 full lines). GUI thread only (Gui()).
#pragma once

#include <windows.h>

#include <functional>

#include "LogTextModel.h"

class CWinLogControl : public CLogControl {
public:
    explicit CWinLogControl(CGuiThread& gui) : CLogControl(gui), m_model(gui) {}

    void Attach(HWND hEdit);
    HWND Edit() const { return m_hEdit; }
    // Called once when the edit control falls behind the model.
    void SetOnStale(std::function<void()> fn) { m_onStale = std::move(fn); }
    bool IsStale() const { return m_bStale; }
    // The edit control as the model: text, selection, scroll.
    void Flush();
    // The edit control's EN_CHANGE: the operator's typing, unless it is Flush's own.
    void OnControlChanged();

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
    // Before a rules' call: while the control is current, the operator's caret.
    void TakeOperatorSelection();
    void MarkStale();

    CLogTextModel m_model;
    HWND m_hEdit = nullptr;
    std::function<void()> m_onStale;
    bool m_bStale = false;
    bool m_bOwnChange = false;
    // What changed since the last flush, when it is only this: the first
    // m_nHeadCut characters went, m_strTail came at the end.
    int m_nHeadCut = 0;
    WString m_strTail;
    bool m_bWhole = false;   // anything else: the whole text again
    bool m_bScroll = false;
};
