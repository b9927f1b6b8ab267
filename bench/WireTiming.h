// What the tapped line says about a run: the line cycles of a download and
// the repetitions of a version query, with simple statistics.
//
// A download is read from both ends. At the board (the pty master): a line
// starts with the first read after the previous reply and ends with the read
// that brings its LF; the reply is what the board writes after that. At the
// engine (the pty slave): the write of each line and the read that takes its
// reply. Both are stamped on the shared monotonic clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WireTap.h"

struct SLineCycle {
    std::int64_t nLineStartNs = 0;   // board: first bytes of the line read
    std::int64_t nLineEndNs = 0;     // board: its LF read
    std::int64_t nReplyEndNs = 0;    // board: last byte of the reply written
    int nLineBytes = 0;
    int nReplyBytes = 0;
    std::int64_t nEngineWriteStartNs = 0;  // engine: the write of the line began
    std::int64_t nEngineWriteNs = 0; // and returned
    std::int64_t nSendTickDeadlineNs = 0;  // engine: the tick whose step wrote it, due
    std::int64_t nSendTickWakeNs = 0;      // and woken
    std::int64_t nListenerWakeNs = 0;      // engine: the listener woke for the reply
    std::int64_t nEngineReadNs = 0;  // engine: the last reply read before the next line
    std::int64_t nScanTickDeadlineNs = 0;  // engine: the first tick after that read, due
    std::int64_t nScanTickWakeNs = 0;      // and woken
};

// The cycles of the flash download that follows the "fF" command. False, with
// the reason, when the two ends do not match. The engine's tick and listener
// wake-ups are filled in where the engine's tap has them.
bool ReadDownloadCycles(const std::vector<SWireEvent>& board, const std::vector<SWireEvent>& engine,
                        std::vector<SLineCycle>& cycles, std::string& strError);

// The times at which a two-letter command starting with cFirst was read by the
// board (bBoard) or written by the engine.
std::vector<std::int64_t> CommandTimes(const std::vector<SWireEvent>& events, bool bBoard, char cFirst);

struct SStats {
    int n = 0;
    double dMean = 0, dStdev = 0, dMin = 0, dP50 = 0, dP95 = 0, dP99 = 0, dMax = 0;
    double dMedian() const { return dP50; }
};
SStats Describe(std::vector<double> values);
