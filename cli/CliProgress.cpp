/*
 * Turns progress samples into a bar, plain percent lines or JSON lines on the given stream. Update
 * compares each sample with what it remembers of earlier ones and drops those that bring nothing
 * new; End handles the final one. That memory is not reset, so each download needs an object of
 * its own.
 */
#include "CliProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double BAR_REDRAW_SECONDS = 0.1;  // a terminal need not be redrawn for every line
constexpr int BAR_MIN_CELLS = 10;
constexpr int BAR_MAX_CELLS = 40;

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative values they
    // would fall under the control character test.
    for (unsigned char c : strText) {
        switch (c) {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default:
            if (c < 0x20) {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
                strOut += szEscape;
            } else {
                strOut += static_cast<char>(c);
            }
        }
    }
    return strOut + "\"";
}

std::string Duration(double dSeconds)
{
    if (!std::isfinite(dSeconds) || dSeconds < 0)
        return "-:--";
    // Minutes are not split into hours: 75.4 gives "1:15", 3700 gives "61:40".
    const long nSeconds = std::lround(dSeconds);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%ld:%02ld", nSeconds / 60, nSeconds % 60);
    return szText;
}

}  // namespace

CCliProgress::CCliProgress(EProgressOutput eOutput, std::FILE* pOut) : m_eOutput(eOutput), m_pOut(pOut) {}

std::string CCliProgress::FormatJson(const SProgressSample& s)
{
    char szNumbers[160];
    std::snprintf(szNumbers, sizeof szNumbers,
                  "\"lines_sent\":%d,\"lines_total\":%d,\"percent\":%d,", s.nSent, s.nTotal, s.nPercent);
    char szElapsed[48];
    std::snprintf(szElapsed, sizeof szElapsed, "\"elapsed\":%.3f", s.dElapsed);
    return "{\"command\":" + JsonString(s.strCommand) + ",\"file\":" + JsonString(s.strFile) + "," +
           szNumbers + "\"status\":" + JsonString(s.strStatus) + ",\"action\":" + JsonString(s.strAction) +
           "," + szElapsed + "}";
}

std::string CCliProgress::FormatPlain(int nPercent)
{
    return std::to_string(nPercent) + " %";
}

std::string CCliProgress::FormatBar(const SProgressSample& s, int nWidth)
{
    // Keeps nFilled within 0 and nCells; a negative count would become a huge string length.
    const int nPercent = std::clamp(s.nPercent, 0, 100);
    const double dRate = s.dElapsed > 0.0 ? s.nSent / s.dElapsed : 0.0;
    // With 300 of 1200 lines sent in 6 s the rate is 50 and 18 s are left. Without a rate, -1
    // makes Duration print "-:--".
    const double dLeft = dRate > 0.0 ? (s.nTotal - s.nSent) / dRate : -1.0;

    char szTail[128];
    std::snprintf(szTail, sizeof szTail, " %3d %%  %d/%d lines  %.0f lines/s  %s left", nPercent, s.nSent,
                  s.nTotal, dRate, Duration(dLeft).c_str());
    const std::string strHead = s.strCommand + " ";
    // One column stays free so that the line does not wrap, and 2 is for the brackets. At width
    // 80, "flash " (6) and a tail of 45 leave 26 cells; 25 % fills 6 of them.
    const int nCells = std::clamp(nWidth - 1 - static_cast<int>(strHead.size() + 2 + std::string(szTail).size()),
                                  BAR_MIN_CELLS, BAR_MAX_CELLS);
    const int nFilled = nCells * nPercent / 100;
    return strHead + "[" + std::string(nFilled, '#') + std::string(nCells - nFilled, '.') + "]" + szTail;
}

int CCliProgress::TerminalWidth(std::FILE* pOut)
{
    struct winsize ws {};
    // Fails when the stream is no terminal; a width of 0 means the size is unknown.
    if (ioctl(fileno(pOut), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

void CCliProgress::WriteLine(const std::string& strLine)
{
    std::fprintf(m_pOut, "%s\n", strLine.c_str());
    std::fflush(m_pOut);
}

void CCliProgress::Update(const SProgressSample& s)
{
    switch (m_eOutput) {
    case EProgressOutput::NONE:
        return;
    case EProgressOutput::JSON:
        // The last test lets the first sample through whatever it holds. A new line count alone
        // writes nothing.
        if (s.nPercent == m_nLastPercent && s.strStatus == m_strLastStatus && m_nLastSent >= 0)
            return;
        WriteLine(FormatJson(s));
        break;
    case EProgressOutput::PLAIN: {
        // Every multiple of 10 that has been passed, each once and in order.
        const int nDecile = std::clamp(s.nPercent, 0, 100) / 10;
        // Starting from -1, the first sample writes "0 %"; a jump from 10 to 35 writes "20 %" and
        // "30 %".
        while (m_nLastDecile < nDecile)
            WriteLine(FormatPlain(++m_nLastDecile * 10));
        break;
    }
    case EProgressOutput::BAR:
        if (s.nSent == m_nLastSent && s.nPercent == m_nLastPercent)
            return;
        // Returns before the last values are stored, so a skipped change still counts as new on
        // the next call.
        if (m_bBarDrawn && s.dElapsed - m_dLastDraw < BAR_REDRAW_SECONDS)
            return;
        // Overwrites the line from its start; the escape sequence clears what a longer text left
        // behind.
        std::fprintf(m_pOut, "\r%s\033[K", FormatBar(s, TerminalWidth(m_pOut)).c_str());
        std::fflush(m_pOut);
        m_bBarDrawn = true;
        m_dLastDraw = s.dElapsed;
        break;
    }
    m_nLastPercent = s.nPercent;
    m_nLastSent = s.nSent;
    m_strLastStatus = s.strStatus;
}

void CCliProgress::End(const SProgressSample& s)
{
    switch (m_eOutput) {
    case EProgressOutput::NONE:
        return;
    case EProgressOutput::JSON:
        WriteLine(FormatJson(s));
        return;
    case EProgressOutput::PLAIN:
        // Writes only the tens still due: a download that stops at 45 % ends on "40 %".
        Update(s);
        return;
    case EProgressOutput::BAR:
        // Ignores the redraw interval, and the line break puts later output on a line of its own.
        std::fprintf(m_pOut, "\r%s\033[K\n", FormatBar(s, TerminalWidth(m_pOut)).c_str());
        std::fflush(m_pOut);
        return;
    }
}
