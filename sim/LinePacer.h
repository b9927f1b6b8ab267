// The timing of a serial line at a given baud rate, 10 bits a byte, kept
// against absolute deadlines so that short sleeps do not add up to drift.
// Transmit and receive are independent, as on a full-duplex line.
// Used on the simulator's thread only.
#pragma once

#include <chrono>

class CLinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit CLinePacer(int nBaud);  // 0: unpaced
    virtual ~CLinePacer() = default;

    bool IsPaced() const { return m_byteTime.count() > 0; }

    // When a byte seen at tpSeen has fully arrived: it follows the byte before it.
    Clock::time_point ReceiveDone(Clock::time_point tpSeen);
    // When a byte handed over now has left the line, and the next may start.
    Clock::time_point SendDone(Clock::time_point tpNow);

private:
    Clock::duration m_byteTime;
    Clock::time_point m_tpRxFree;
    Clock::time_point m_tpTxFree;
};
