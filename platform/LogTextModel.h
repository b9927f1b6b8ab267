// The log control's operations on a plain text model, without any GUI: the
// command-line tool's log and the tests' log window.
//
// Selections are kept ordered (start <= end) and the caret is the selection's
// end. SetSel: -1 as start removes the selection and leaves the caret where it
// is; an end of -1 or beyond the text means the end of the text; a negative
// start other than -1 means 0. ReplaceSel leaves the caret after the new text.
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
    WString GetLineText(int nCharIndex) override;
    int GetTextLength() override;
    void SetSel(int nStart, int nEnd) override;
    void ReplaceSel(const WString& text) override;
    void ScrollCaret() override;

    // For the owner (GUI thread): the whole text, and a hook that sees every
    // replacement text (the command-line tool's --verbose echo), called after
    // the text changed. SetText puts the caret at the end, where appends go.
    const WString& Text() const { return m_strText; }
    void SetText(const WString& text);
    bool IsRedrawOn() const { return m_bRedraw; }
    int ScrollCount() const { return m_nScrolls; }
    void SetOnReplace(std::function<void(const WString& text)> fn) { m_onReplace = std::move(fn); }

private:
    // The line that holds the index: where it starts and where its CR LF (or the text) ends.
    void LineAt(int nCharIndex, std::size_t& nStart, std::size_t& nEnd) const;

    WString m_strText;
    int m_nLines = 1;  // kept up to date, so that counting lines costs nothing per append
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    bool m_bRedraw = true;
    int m_nScrolls = 0;
    std::function<void(const WString&)> m_onReplace;
};
