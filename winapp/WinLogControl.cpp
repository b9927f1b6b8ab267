#include "WinLogControl.h"

#include <vector>

namespace {

WString ControlText(HWND hEdit)
{
    const int nLength = GetWindowTextLengthW(hEdit);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(nLength) + 1, L'\0');
    const int nCopied = GetWindowTextW(hEdit, buffer.data(), nLength + 1);
    return WString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(nCopied));
}

const wchar_t* Wide(const WString& strText)
{
    return reinterpret_cast<const wchar_t*>(strText.c_str());
}

}  // namespace

void CWinLogControl::Attach(HWND hEdit)
{
    m_hEdit = hEdit;
    SendMessageW(m_hEdit, EM_SETLIMITTEXT, 0, 0);
    m_model.SetText(ControlText(m_hEdit));
}

void CWinLogControl::TakeOperatorSelection()
{
    if (m_bStale || !m_hEdit)
        return;
    DWORD dwStart = 0;
    DWORD dwEnd = 0;
    SendMessageW(m_hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&dwStart), reinterpret_cast<LPARAM>(&dwEnd));
    m_model.SetSel(static_cast<int>(dwStart), static_cast<int>(dwEnd));
}

void CWinLogControl::MarkStale()
{
    if (m_bStale)
        return;
    m_bStale = true;
    if (m_onStale)
        m_onStale();
}

void CWinLogControl::Flush()
{
    if (!m_bStale || !m_hEdit)
        return;
    m_bOwnChange = true;
    if (!m_bWhole) {
        if (m_nHeadCut > 0) {
            SendMessageW(m_hEdit, EM_SETSEL, 0, m_nHeadCut);
            SendMessageW(m_hEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        }
        if (!m_strTail.empty()) {
            const int nEnd = GetWindowTextLengthW(m_hEdit);
            SendMessageW(m_hEdit, EM_SETSEL, static_cast<WPARAM>(nEnd), nEnd);
            SendMessageW(m_hEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(m_strTail)));
        }
    }
    // Whatever else changed, or a control that went its own way: all of it.
    if (m_bWhole || GetWindowTextLengthW(m_hEdit) != m_model.GetTextLength())
        SetWindowTextW(m_hEdit, Wide(m_model.Text()));
    int nStart = 0;
    int nEnd = 0;
    m_model.GetSel(nStart, nEnd);
    SendMessageW(m_hEdit, EM_SETSEL, static_cast<WPARAM>(nStart), nEnd);
    if (m_bScroll)
        SendMessageW(m_hEdit, EM_SCROLLCARET, 0, 0);
    m_bOwnChange = false;
    m_bStale = false;
    m_nHeadCut = 0;
    m_strTail.clear();
    m_bWhole = false;
    m_bScroll = false;
}

void CWinLogControl::OnControlChanged()
{
    if (m_bOwnChange || !m_hEdit)
        return;
    // The operator typed into the log: the model takes the text as it is now
    // (a flush still due would otherwise put back what was there).
    m_model.SetText(ControlText(m_hEdit));
    m_bStale = false;
    m_nHeadCut = 0;
    m_strTail.clear();
    m_bWhole = false;
    m_bScroll = false;
    TakeOperatorSelection();
}

int CWinLogControl::GetLineCount()
{
    return m_model.GetLineCount();
}

void CWinLogControl::SetRedraw(bool)
{
    // The edit control is redrawn once per flush.
}

void CWinLogControl::GetSel(int& nStart, int& nEnd)
{
    TakeOperatorSelection();
    m_model.GetSel(nStart, nEnd);
}

int CWinLogControl::LineLength(int nCharIndex)
{
    return m_model.LineLength(nCharIndex);
}

WString CWinLogControl::GetLineText(int nCharIndex)
{
    return m_model.GetLineText(nCharIndex);
}

int CWinLogControl::GetTextLength()
{
    return m_model.GetTextLength();
}

void CWinLogControl::SetSel(int nStart, int nEnd)
{
    TakeOperatorSelection();
    m_model.SetSel(nStart, nEnd);
    MarkStale();
}

void CWinLogControl::ReplaceSel(const WString& text)
{
    TakeOperatorSelection();
    int nStart = 0;
    int nEnd = 0;
    m_model.GetSel(nStart, nEnd);
    const int nLength = m_model.GetTextLength();
    const int nTailStart = nLength - static_cast<int>(m_strTail.size());
    if (nStart == nLength && nEnd == nLength)
        m_strTail += text;  // an append
    else if (nStart == 0 && text.empty() && nEnd <= nTailStart)
        m_nHeadCut += nEnd;  // the oldest lines cut
    else
        m_bWhole = true;
    m_model.ReplaceSel(text);
    MarkStale();
}

void CWinLogControl::ScrollCaret()
{
    m_model.ScrollCaret();
    m_bScroll = true;
    MarkStale();
}
