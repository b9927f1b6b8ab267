/*
 * Each direction remembers when its line falls free; a byte ends one byte time after that or after
 * its own start, whichever is later.
 */
#include "LinePacer.h"

#include <algorithm>

// At 9600 baud a byte takes 1041666 ns.
CLinePacer::CLinePacer(int nBaud)
    : m_byteTime(nBaud > 0 ? std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::nanoseconds(10'000'000'000LL / nBaud))
                           : Clock::duration::zero())
{
}

CLinePacer::Clock::time_point CLinePacer::ReceiveDone(Clock::time_point tpSeen)
{
    m_tpRxFree = std::max(tpSeen, m_tpRxFree) + m_byteTime;
    return m_tpRxFree;
}

CLinePacer::Clock::time_point CLinePacer::SendDone(Clock::time_point tpNow)
{
    m_tpTxFree = std::max(tpNow, m_tpTxFree) + m_byteTime;
    return m_tpTxFree;
}
