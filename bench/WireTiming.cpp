/*
 * Turns the events tapped at both ends of a line into one timing record per downloaded line, and
 * gives command times and simple statistics for lists of numbers. ReadDownloadCycles sorts the
 * events by end, opens and closes cycles from the board's reads and writes, then pairs the
 * engine's line writes with those cycles by order. Tick and wake events are looked up last,
 * because the search needs the write, reply and read times already filled in. The lookups are
 * binary searches, so the lists must be in time order first.
 */
#include "WireTiming.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsIo(const SWireEvent& e) { return e.eDir == EWireDir::READ || e.eDir == EWireDir::WRITE; }

// The sort is stable, so events with equal stamps keep the order in which they were recorded.
// FirstFrom and LastBefore give wrong answers on a list that has not been through here.
void ByTime(std::vector<SWireEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const SWireEvent& a, const SWireEvent& b) { return a.nTimeNs < b.nTimeNs; });
}

// The reads and writes of one end of the line, in time order.
std::vector<SWireEvent> Side(const std::vector<SWireEvent>& events, bool bBoard)
{
    std::vector<SWireEvent> side;
    for (const SWireEvent& e : events) {
        if (IsIo(e) && e.bPtyMaster == bBoard)
            side.push_back(e);
    }
    ByTime(side);
    return side;
}

std::vector<SWireEvent> Kind(const std::vector<SWireEvent>& events, EWireDir eDir)
{
    std::vector<SWireEvent> kind;
    for (const SWireEvent& e : events) {
        if (e.eDir == eDir)
            kind.push_back(e);
    }
    ByTime(kind);
    return kind;
}

// The first event at or after the time, or null.
const SWireEvent* FirstFrom(const std::vector<SWireEvent>& events, std::int64_t nTimeNs)
{
    // The result points into the caller's vector, so it holds only while that vector lives
    // unchanged.
    auto it = std::lower_bound(events.begin(), events.end(), nTimeNs,
                               [](const SWireEvent& e, std::int64_t t) { return e.nTimeNs < t; });
    return it == events.end() ? nullptr : &*it;
}

// The last event before the time, or null.
const SWireEvent* LastBefore(const std::vector<SWireEvent>& events, std::int64_t nTimeNs)
{
    auto it = std::lower_bound(events.begin(), events.end(), nTimeNs,
                               [](const SWireEvent& e, std::int64_t t) { return e.nTimeNs < t; });
    return it == events.begin() ? nullptr : &*(it - 1);
}

// The index after the download command: the board reads it, the engine writes it.
std::size_t AfterDownloadCommand(const std::vector<SWireEvent>& side, EWireDir eDir)
{
    // Without a matching command the result is the size of the list, so the loops that start there
    // do nothing and the caller reports that no line was found.
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (side[i].eDir == eDir && side[i].nFirst == 'f')
            return i + 1;
    }
    return side.size();
}

}  // namespace

bool ReadDownloadCycles(const std::vector<SWireEvent>& boardEvents, const std::vector<SWireEvent>& engineEvents,
                        std::vector<SLineCycle>& cycles, std::string& strError)
{
    cycles.clear();
    const std::vector<SWireEvent> board = Side(boardEvents, true);
    const std::vector<SWireEvent> engine = Side(engineEvents, false);

    // The board's answer to "fF" comes first; the line after it is the first record.
    std::size_t i = AfterDownloadCommand(board, EWireDir::READ);
    while (i < board.size() && board[i].eDir == EWireDir::WRITE)
        ++i;
    bool bInLine = false;
    for (; i < board.size(); ++i) {
        const SWireEvent& e = board[i];
        if (e.eDir == EWireDir::READ) {
            // A line may arrive in several reads. The first opens the cycle, and a read whose last
            // byte is LF closes it: reads of 8 and 5 bytes, the second ending in LF, make one
            // cycle of 13 bytes.
            if (!bInLine) {
                cycles.emplace_back();
                cycles.back().nLineStartNs = e.nTimeNs;
                bInLine = true;
            }
            cycles.back().nLineBytes += e.nBytes;
            if (e.nLast == '\n') {
                cycles.back().nLineEndNs = e.nTimeNs;
                bInLine = false;
            }
        } else if (!cycles.empty() && !bInLine) {
            // A reply written in pieces adds up here, and its end moves on to the latest piece.
            // Writes in the middle of a line are not counted.
            cycles.back().nReplyBytes += e.nBytes;
            cycles.back().nReplyEndNs = e.nTimeNs;
        }
    }
    if (cycles.empty()) {
        strError = "no line reached the board";
        return false;
    }

    std::size_t nLine = 0;
    for (std::size_t j = AfterDownloadCommand(engine, EWireDir::WRITE); j < engine.size(); ++j) {
        const SWireEvent& e = engine[j];
        if (e.eDir == EWireDir::WRITE) {
            if (e.nFirst == ':') {
                // The index must not pass the cycles the board side produced; the engine's lines
                // beyond them are left out.
                if (nLine >= cycles.size())
                    break;
                cycles[nLine].nEngineWriteStartNs = e.nAuxNs;
                cycles[nLine++].nEngineWriteNs = e.nTimeNs;
            }
        } else if (nLine > 0) {
            // Later reads overwrite earlier ones, so what stays is the last read before the next
            // line. Reads before the first line belong to no cycle.
            cycles[nLine - 1].nEngineReadNs = e.nTimeNs;
        }
    }
    if (nLine != cycles.size()) {
        strError = "the engine wrote " + std::to_string(nLine) + " lines, the board read " +
                   std::to_string(cycles.size());
        return false;
    }

    const std::vector<SWireEvent> ticks = Kind(engineEvents, EWireDir::TICK);
    const std::vector<SWireEvent> wakes = Kind(engineEvents, EWireDir::WAKE);
    for (SLineCycle& c : cycles) {
        // The tick must lie strictly before the return of the write. When the tap holds no ticks,
        // the fields keep their zeros.
        if (const SWireEvent* pTick = LastBefore(ticks, c.nEngineWriteNs)) {
            c.nSendTickDeadlineNs = pTick->nAuxNs;
            c.nSendTickWakeNs = pTick->nTimeNs;
        }
        if (const SWireEvent* pWake = FirstFrom(wakes, c.nReplyEndNs)) {
            // A wake-up later than the engine's read cannot have led to that read, so the field
            // stays zero.
            if (pWake->nTimeNs <= c.nEngineReadNs)
                c.nListenerWakeNs = pWake->nTimeNs;
        }
        if (const SWireEvent* pTick = FirstFrom(ticks, c.nEngineReadNs)) {
            c.nScanTickDeadlineNs = pTick->nAuxNs;
            c.nScanTickWakeNs = pTick->nTimeNs;
        }
    }
    return true;
}

std::vector<std::int64_t> CommandTimes(const std::vector<SWireEvent>& events, bool bBoard, char cFirst)
{
    std::vector<std::int64_t> times;
    const EWireDir eDir = bBoard ? EWireDir::READ : EWireDir::WRITE;
    for (const SWireEvent& e : Side(events, bBoard)) {
        if (e.eDir == eDir && e.nFirst == static_cast<std::uint8_t>(cFirst))
            times.push_back(e.nTimeNs);
    }
    return times;
}

SStats Describe(std::vector<double> values)
{
    SStats stats;
    stats.n = static_cast<int>(values.size());
    // Leaving here keeps the mean from dividing by zero and front() from being called on an empty
    // vector; n and the other values stay zero.
    if (values.empty())
        return stats;
    std::sort(values.begin(), values.end());
    double dSum = 0;
    for (double d : values)
        dSum += d;
    stats.dMean = dSum / values.size();
    double dSquares = 0;
    for (double d : values)
        dSquares += (d - stats.dMean) * (d - stats.dMean);
    // The sample deviation divides by n - 1, so a single value has to be caught and gets 0.
    stats.dStdev = values.size() > 1 ? std::sqrt(dSquares / (values.size() - 1)) : 0;
    auto at = [&](double q) {
        // Nearest rank, with no interpolation: of 10 sorted values, q = 0.50 gives k = 5 and the
        // fifth value, and q = 0.95 gives ceil(9.5) = 10 and the largest.
        const std::size_t k = static_cast<std::size_t>(std::ceil(q * values.size()));
        return values[std::min(values.size() - 1, k == 0 ? 0 : k - 1)];
    };
    stats.dMin = values.front();
    stats.dP50 = at(0.50);
    stats.dP95 = at(0.95);
    stats.dP99 = at(0.99);
    stats.dMax = values.back();
    return stats;
}
