#include "WinLogControl.h"

#include <vector>

void CWinLogControl::Attach(HWND hEdit)
{
    m_hEdit = hEdit;
    SendMessageW(m_hEdit, EM_SETLIMITTEXT, 0, 0);
}

int CWinLogControl::GetLineCount()
{
    return static_cast<int>(SendMessageW(m_hEdit, EM_GETLINECOUNT, 0, 0));
}

void CWinLogControl::SetRedraw(bool bRedraw)
{
    SendMessageW(m_hEdit, WM_SETREDRAW, bRedraw ? TRUE : FALSE, 0);
    if (bRedraw)
        InvalidateRect(m_hEdit, nullptr, TRUE);
}

void CWinLogControl::GetSel(int& nStart, int& nEnd)
{
    DWORD dwStart = 0;
    DWORD dwEnd = 0;
    SendMessageW(m_hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&dwStart), reinterpret_cast<LPARAM>(&dwEnd));
    nStart = static_cast<int>(dwStart);
    nEnd = static_cast<int>(dwEnd);
}

int CWinLogControl::LineLength(int nCharIndex)
{
    return static_cast<int>(SendMessageW(m_hEdit, EM_LINELENGTH, static_cast<WPARAM>(nCharIndex), 0));
}

WString CWinLogControl::GetLineText(int nCharIndex)
{
    const WPARAM nLine = SendMessageW(m_hEdit, EM_LINEFROMCHAR, static_cast<WPARAM>(nCharIndex), 0);
    const int nLength = LineLength(nCharIndex);
    if (nLength <= 0)
        return WString();
    // EM_GETLINE takes the buffer's size in its first character and does not
    // terminate what it copies.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(nLength) + 1, L'\0');
    buffer[0] = static_cast<wchar_t>(nLength > 0xFFFF ? 0xFFFF : nLength);
    const LRESULT nCopied = SendMessageW(m_hEdit, EM_GETLINE, nLine, reinterpret_cast<LPARAM>(buffer.data()));
    return WString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(nCopied));
}

int CWinLogControl::GetTextLength()
{
    return GetWindowTextLengthW(m_hEdit);
}

void CWinLogControl::SetSel(int nStart, int nEnd)
{
    SendMessageW(m_hEdit, EM_SETSEL, static_cast<WPARAM>(nStart), static_cast<LPARAM>(nEnd));
}

void CWinLogControl::ReplaceSel(const WString& text)
{
    SendMessageW(m_hEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(reinterpret_cast<const wchar_t*>(text.c_str())));
}

void CWinLogControl::ScrollCaret()
{
    SendMessageW(m_hEdit, EM_SCROLLCARET, 0, 0);
}
