// The log control's operations on a plain text model, without any GUI: the
// command-line tool's log and the tests' log window.
#pragma once

#include <functional>

#include "LogControl.h"

class CLogTextModel : public CLogControl {
public:
    explicit CLogTextModel(CGuiThread& gui) : CLogControl(gui) {}

    int GetLineCount() override;
    void SetRedraw(bool bRedraw) override;
    void GetSel(int& nStart, int& nEnd) override;
    int LineLength(int nCharIndex) override;
    void SetSel(int nStart, int nEnd) override;
    void ReplaceSel(const WString& text) override;
    void ScrollCaret() override;

    // For the owner (GUI thread): the whole text, and a hook that sees every
    // replacement text (the command-line tool's --verbose echo).
    const WString& Text() const { return m_strText; }
    void SetText(const WString& text);
    bool IsRedrawOn() const { return m_bRedraw; }
    int ScrollCount() const { return m_nScrolls; }
    void SetOnReplace(std::function<void(const WString& text)> fn) { m_onReplace = std::move(fn); }

private:
    WString m_strText;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    bool m_bRedraw = true;
    int m_nScrolls = 0;
    std::function<void(const WString&)> m_onReplace;
};
