// The log window append: 500 lines and the one being written, the oldest
// dropped as new ones come; every text goes to the end, and no line grows past
// LOG_LINE_LIMIT.
#include <algorithm>

#include "LogLimits.h"
#include "Programmer.h"

namespace {

// The text as it goes in after strLastLine, the log's last line: a CR LF of
// the log's own before any character that would take a line past the limit.
// A CR may still take the place after it: the LF that pairs with it, in this
// text or the next, then ends the line as the board meant, and a pair is
// never split, nor is a line of exactly the limit followed by an empty one.
WString WithLineLimit(const WString& strText, const WString& strLastLine)
{
    int nColumn = static_cast<int>(strLastLine.size());
    char16_t cPrevious = strLastLine.empty() ? u'\0' : strLastLine.back();
    WString strOut;
    strOut.reserve(strText.size() + 2 * (strText.size() / LOG_LINE_LIMIT + 1));
    for (const char16_t c : strText) {
        if (c == u'\n' && cPrevious == u'\r') {
            strOut += c;
            nColumn = 0;
        } else {
            const int nRoom = c == u'\r' ? LOG_LINE_LIMIT + 1 : LOG_LINE_LIMIT;
            if (nColumn >= nRoom) {
                strOut += u"\r\n";
                nColumn = 0;
            }
            strOut += c;
            ++nColumn;
        }
        cPrevious = c;
    }
    return strOut;
}

// Drops the log's first nLines lines with their CR LF in one replacement; a
// selection of the operator's moves back with its text.
void DropOldestLines(CLogControl& log, int nLines, int& nSelStart, int& nSelEnd)
{
    int nCut = 0;
    for (int n = 0; n < nLines; ++n)
        nCut += log.LineLength(nCut) + 2;
    log.SetRedraw(false);
    log.SetSel(0, nCut);
    log.ReplaceSel(WString());
    nSelStart = std::max(0, nSelStart - nCut);
    nSelEnd = std::max(0, nSelEnd - nCut);
    log.SetRedraw(true);
}

}  // namespace

void CProgrammer::LogAppend(WString strText)
{
    CLogControl* pLog = m_pLogWnd;
    if (!pLog)
        return;
    // The control belongs to the GUI thread: a call from the timer thread waits
    // there until its text is in. Every call runs whole on that one thread, so
    // calls from the two threads never interleave. After shutdown it does nothing.
    pLog->Gui().Send([this, &strText] { LogAppendNow(strText, false); });
}

void CProgrammer::LogAppendLine(WString strText)
{
    CLogControl* pLog = m_pLogWnd;
    if (!pLog)
        return;
    pLog->Gui().Send([this, &strText] { LogAppendNow(strText, true); });
}

void CProgrammer::LogAppendNow(const WString& strText, bool bOwnLine)
{
    CLogControl& log = *m_pLogWnd;
    int nSelStart = 0;
    int nSelEnd = 0;
    log.GetSel(nSelStart, nSelEnd);
    // The view follows the log while the caret stands at its end, where every
    // append leaves it. An operator who put the caret or a selection elsewhere
    // (the log is not read-only) keeps it, on the same text, and the output
    // still goes to the end.
    const bool bFollow = nSelStart == nSelEnd && nSelEnd >= log.GetTextLength();

    if (log.GetLineCount() > LOG_LINE_CAP)
        DropOldestLines(log, 1, nSelStart, nSelEnd);

    const int nEnd = log.GetTextLength();
    log.SetSel(nEnd, nEnd);
    const WString strLastLine = log.GetLineText(nEnd);
    // A line of its own starts on a new line, whatever the board left unended.
    if (bOwnLine && !strLastLine.empty())
        log.ReplaceSel(WithLineLimit(u"\r\n" + strText, strLastLine));
    else
        log.ReplaceSel(WithLineLimit(strText, strLastLine));
    // A text of several lines (a burst of short lines, a flood) must not take
    // the log past its lines, as the control counts them, for even a moment:
    // the oldest go at once, not one a call.
    bool bDropped = false;
    if (const int nLines = log.GetLineCount(); nLines > LOG_LINE_CAP + 1) {
        DropOldestLines(log, nLines - (LOG_LINE_CAP + 1), nSelStart, nSelEnd);
        bDropped = true;
    }
    if (bFollow) {
        if (bDropped) {
            const int nNewEnd = log.GetTextLength();
            log.SetSel(nNewEnd, nNewEnd);
        }
        log.ScrollCaret();
    } else {
        log.SetSel(nSelStart, nSelEnd);
    }
}
