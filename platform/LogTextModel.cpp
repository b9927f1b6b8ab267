#include "LogTextModel.h"

#include <algorithm>

namespace {

const WString CRLF = u"\r\n";

}  // namespace

int CLogTextModel::GetLineCount()
{
    int n = 1;
    for (std::size_t pos = m_strText.find(CRLF); pos != WString::npos; pos = m_strText.find(CRLF, pos + 2))
        ++n;
    return n;
}

void CLogTextModel::SetRedraw(bool bRedraw)
{
    m_bRedraw = bRedraw;
}

void CLogTextModel::GetSel(int& nStart, int& nEnd)
{
    nStart = m_nSelStart;
    nEnd = m_nSelEnd;
}

int CLogTextModel::LineLength(int nCharIndex)
{
    const std::size_t len = m_strText.size();
    std::size_t index = nCharIndex < 0 ? 0 : std::min<std::size_t>(nCharIndex, len);
    // The line starts after the last CR LF that ends at or before the index; an
    // index between CR and LF still belongs to the line the pair ends.
    std::size_t start = 0;
    if (index >= 2) {
        std::size_t pos = m_strText.rfind(CRLF, index - 2);
        if (pos != WString::npos)
            start = pos + 2;
    }
    std::size_t end = m_strText.find(CRLF, start);
    if (end == WString::npos)
        end = len;
    return static_cast<int>(end - start);
}

void CLogTextModel::SetSel(int nStart, int nEnd)
{
    const int len = static_cast<int>(m_strText.size());
    if (nStart == -1) {
        m_nSelStart = m_nSelEnd;
        return;
    }
    auto clamp = [len](int n) { return n < 0 || n > len ? len : n; };
    nStart = nStart < 0 ? 0 : std::min(nStart, len);
    nEnd = clamp(nEnd);
    m_nSelStart = std::min(nStart, nEnd);
    m_nSelEnd = std::max(nStart, nEnd);
}

void CLogTextModel::ReplaceSel(const WString& text)
{
    m_strText.replace(m_nSelStart, m_nSelEnd - m_nSelStart, text);
    m_nSelStart += static_cast<int>(text.size());
    m_nSelEnd = m_nSelStart;
    if (m_onReplace)
        m_onReplace(text);
}

void CLogTextModel::ScrollCaret()
{
    ++m_nScrolls;
}

void CLogTextModel::SetText(const WString& text)
{
    m_strText = text;
    m_nSelStart = m_nSelEnd = static_cast<int>(m_strText.size());
}
