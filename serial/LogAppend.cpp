// The log window append: about 500 lines, the oldest dropped one per call.
#include "Programmer.h"

namespace {
constexpr int LOG_LINE_CAP = 500;
}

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
    if (log.GetLineCount() > LOG_LINE_CAP) {
        log.SetRedraw(false);
        int nStart = 0;
        int nEnd = 0;
        log.GetSel(nStart, nEnd);
        const int nFirstLine = log.LineLength(0);
        log.SetSel(0, nFirstLine + 2);
        log.ReplaceSel(WString());
        // The same positions as before, not moved back by the removed line.
        log.SetSel(nStart, nEnd);
        log.ScrollCaret();
        log.SetRedraw(true);
    }
    log.SetSel(-1, -1);
    log.ScrollCaret();
    log.ReplaceSel(strText);
}
