// The log window append: about 500 lines, the oldest dropped one per call;
// every text goes to the end, and no line grows past LOG_LINE_LIMIT.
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

}  // namespace

void CProgrammer::LogAppend(WString strText)
{
    CLogControl* pLog = m_pLogWnd;
    if (!pLog)
        return;
    // The control belongs to the GUI thread: a call from the timer thread waits
    // there until its text is in. Every call runs whole on that one thread, so
    // calls from the two threads never interleave. After shutdown it does nothing.
    pLog->Gui().Send([this, &strText] { LogAppendNow(strText); });
}

void CProgrammer::LogAppendNow(const WString& strText)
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

    if (log.GetLineCount() > LOG_LINE_CAP) {
        log.SetRedraw(false);
        const int nFirstLine = log.LineLength(0) + 2;
        log.SetSel(0, nFirstLine);
        log.ReplaceSel(WString());
        nSelStart = std::max(0, nSelStart - nFirstLine);
        nSelEnd = std::max(0, nSelEnd - nFirstLine);
        log.SetRedraw(true);
    }

    const int nEnd = log.GetTextLength();
    log.SetSel(nEnd, nEnd);
    log.ReplaceSel(WithLineLimit(strText, log.GetLineText(nEnd)));
    if (bFollow)
        log.ScrollCaret();
    else
        log.SetSel(nSelStart, nSelEnd);
}
