/*
 * Turns samples of a running download into text and decides when a new one is worth writing.
 * Update compares each sample with what was written before, and End closes the display. Their text
 * leaves through Put, for WriteMessage or the caller's stream. The fields that hold the last state
 * are never set back here, so one object serves one download.
 */
#include "CliProgress.h"


#include <algorithm>
#include <cmath>

#include "CliOutput.h"
#include "Terminal.h"

namespace {

constexpr double BAR_REDRAW_SECONDS = 0.1;  // a terminal need not be redrawn for every line
constexpr int BAR_MIN_CELLS = 10;
constexpr int BAR_MAX_CELLS = 40;

std::string Duration(double dSeconds)
{
    // FormatBar passes -1 while there is no rate; infinities and NaN must not reach lround either.
    if (!std::isfinite(dSeconds) || dSeconds < 0)
        return "-:--";
    const long nSeconds = std::lround(dSeconds);
    char szText[32];
    // Minutes run on past 59: 3725 s gives 62:05.
    std::snprintf(szText, sizeof szText, "%ld:%02ld", nSeconds / 60, nSeconds % 60);
    return szText;
}

}  // namespace

CCliProgress::CCliProgress(EProgressOutput eOutput) : m_eOutput(eOutput), m_pOut(nullptr) {}

CCliProgress::CCliProgress(EProgressOutput eOutput, std::FILE* pOut) : m_eOutput(eOutput), m_pOut(pOut) {}

std::string CCliProgress::FormatPlain(int nPercent)
{
    return std::to_string(nPercent) + " %";
}

std::string CCliProgress::FormatBar(const SProgressSample& s, int nWidth)
{
    const int nPercent = std::clamp(s.nPercent, 0, 100);
    // The average since the command began: 50 of 200 lines after 5 s is 10 lines/s, so 150 / 10
    // leaves 0:15.
    const double dRate = s.dElapsed > 0.0 ? s.nSent / s.dElapsed : 0.0;
    const std::string strLeft = Duration(dRate > 0.0 ? (s.nTotal - s.nSent) / dRate : -1.0);

    // The figures from the fullest to the barest: what does not fit goes first.
    char szTails[4][128];
    std::snprintf(szTails[0], sizeof szTails[0], " %3d %%  %d/%d lines  %.0f lines/s  %s left", nPercent, s.nSent,
                  s.nTotal, dRate, strLeft.c_str());
    std::snprintf(szTails[1], sizeof szTails[1], " %3d %%  %d/%d lines  %s left", nPercent, s.nSent, s.nTotal,
                  strLeft.c_str());
    std::snprintf(szTails[2], sizeof szTails[2], " %3d %%  %s left", nPercent, strLeft.c_str());
    std::snprintf(szTails[3], sizeof szTails[3], " %3d %%", nPercent);

    // The last column stays free: a line that fills it wraps on many terminals.
    const int nRoom = std::max(nWidth - 1, 0);
    const std::string strHead = s.strCommand + " ";
    for (const char* pszTail : szTails) {
        // The 2 is for the brackets. With "flash" and the figures above, the fullest tail has 43
        // characters: width 80 leaves 79 - 51 = 28 cells, 7 of them filled at 25 %. Width 60
        // leaves only 8, so the next tail is taken, with 20 cells.
        const int nCells = nRoom - static_cast<int>(strHead.size() + 2 + std::char_traits<char>::length(pszTail));
        if (nCells < BAR_MIN_CELLS)
            continue;
        const int nShown = std::min(nCells, BAR_MAX_CELLS);
        const int nFilled = nShown * nPercent / 100;
        return strHead + "[" + std::string(nFilled, '#') + std::string(nShown - nFilled, '.') + "]" + pszTail;
    }
    // No room for a bar: the percentage, as much of it as fits.
    std::string strText = strHead + (szTails[3] + 1);
    // The command's name goes first, then the end of the percentage; a width of 1 or less leaves
    // an empty text.
    if (static_cast<int>(strText.size()) > nRoom)
        strText = std::string(szTails[3] + 1);
    if (static_cast<int>(strText.size()) > nRoom)
        strText.resize(static_cast<std::size_t>(nRoom));
    return strText;
}

int CCliProgress::TerminalWidth(std::FILE* pOut)
{
    const int nColumns = TerminalColumns(pOut ? fileno(pOut) : 2);
    return nColumns > 0 ? nColumns : 80;
}

void CCliProgress::Put(const std::string& strText)
{
    if (!m_pOut) {
        WriteMessage(strText);
        return;
    }
    std::fputs(strText.c_str(), m_pOut);
    // A bar has no line end, so a buffered stream could hold it back without the flush.
    std::fflush(m_pOut);
}

void CCliProgress::WriteLine(const std::string& strLine)
{
    Put(strLine + "\n");
}

void CCliProgress::DrawBar(const SProgressSample& s, int nWidth, bool bEnd)
{
    // Without the erase to the line's end, a shorter text would leave the tail of a longer one
    // standing.
    Put("\r" + FormatBar(s, nWidth) + "\033[K" + (bEnd ? "\n" : ""));
    m_bBarDrawn = true;
    m_dLastDraw = s.dElapsed;
    m_nLastWidth = nWidth;
}

void CCliProgress::Update(const SProgressSample& s)
{
    switch (m_eOutput) {
    case EProgressOutput::NONE:
        return;
    case EProgressOutput::PLAIN: {
        // Every multiple of 10 that has been passed, each once and in order.
        const int nDecile = std::clamp(s.nPercent, 0, 100) / 10;
        // Starting from -1, the first sample writes "0 %"; a jump from 7 to 34 writes 10, 20 and
        // 30. A falling percentage writes nothing.
        while (m_nLastDecile < nDecile)
            WriteLine(FormatPlain(++m_nLastDecile * 10));
        break;
    }
    case EProgressOutput::BAR: {
        const int nWidth = TerminalWidth(m_pOut);
        const bool bResized = m_bBarDrawn && nWidth != m_nLastWidth;
        if (!bResized) {
            if (s.nSent == m_nLastSent && s.nPercent == m_nLastPercent)
                return;
            // Returning before the last figures are stored keeps a held-back sample new, so a
            // later call with the same figures still draws it.
            if (m_bBarDrawn && s.dElapsed - m_dLastDraw < BAR_REDRAW_SECONDS)
                return;
        }
        DrawBar(s, nWidth, false);
        break;
    }
    }
    m_nLastPercent = s.nPercent;
    m_nLastSent = s.nSent;
}

void CCliProgress::End(const SProgressSample& s)
{
    switch (m_eOutput) {
    case EProgressOutput::NONE:
        return;
    case EProgressOutput::PLAIN:
        Update(s);
        return;
    case EProgressOutput::BAR:
        // Drawn past Update's checks, so the final figures appear even within 0.1 s of the last
        // redraw.
        DrawBar(s, TerminalWidth(m_pOut), true);
        return;
    }
}
