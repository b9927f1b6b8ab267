#include "LogTextModel.h"

#include <algorithm>

namespace {

const WString CRLF = u"\r\n";

// The CR LF pairs whose CR stands at a position from nFrom to nTo (both included).
int PairsFrom(const WString& text, std::size_t nFrom, std::size_t nTo)
{
    int n = 0;
    for (std::size_t pos = nFrom; pos <= nTo && pos + 1 < text.size(); ++pos) {
        if (text[pos] == u'\r' && text[pos + 1] == u'\n')
            ++n;
    }
    return n;
}

}  // namespace

int CLogTextModel::GetLineCount()
{
    return m_nLines;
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

void CLogTextModel::LineAt(int nCharIndex, std::size_t& nStart, std::size_t& nEnd) const
{
    const std::size_t len = m_strText.size();
    std::size_t index = nCharIndex < 0 ? 0 : std::min<std::size_t>(nCharIndex, len);
    // The line starts after the last CR LF that ends at or before the index; an
    // index between CR and LF still belongs to the line the pair ends.
    nStart = 0;
    if (index >= 2) {
        std::size_t pos = m_strText.rfind(CRLF, index - 2);
        if (pos != WString::npos)
            nStart = pos + 2;
    }
    nEnd = m_strText.find(CRLF, nStart);
    if (nEnd == WString::npos)
        nEnd = len;
}

int CLogTextModel::LineLength(int nCharIndex)
{
    std::size_t nStart = 0;
    std::size_t nEnd = 0;
    LineAt(nCharIndex, nStart, nEnd);
    return static_cast<int>(nEnd - nStart);
}

WString CLogTextModel::GetLineText(int nCharIndex)
{
    std::size_t nStart = 0;
    std::size_t nEnd = 0;
    LineAt(nCharIndex, nStart, nEnd);
    return m_strText.substr(nStart, nEnd - nStart);
}

int CLogTextModel::GetTextLength()
{
    return static_cast<int>(m_strText.size());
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
    // Only pairs that touch the replaced part can go or form: one whose CR
    // stands just before it, or inside it; afterwards one whose CR stands just
    // before the new text or is its last character.
    const std::size_t nStart = static_cast<std::size_t>(m_nSelStart);
    const std::size_t nFrom = nStart > 0 ? nStart - 1 : 0;
    const std::size_t nOldEnd = static_cast<std::size_t>(m_nSelEnd);
    const int nPairsBefore = nOldEnd > 0 ? PairsFrom(m_strText, nFrom, nOldEnd - 1) : 0;
    m_strText.replace(nStart, nOldEnd - nStart, text);
    const std::size_t nNewEnd = nStart + text.size();
    const int nPairsAfter = nNewEnd > 0 ? PairsFrom(m_strText, nFrom, nNewEnd - 1) : 0;
    m_nLines += nPairsAfter - nPairsBefore;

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
    m_nLines = 1 + (text.empty() ? 0 : PairsFrom(m_strText, 0, m_strText.size() - 1));
    m_nSelStart = m_nSelEnd = static_cast<int>(m_strText.size());
}
