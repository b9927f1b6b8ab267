// The boards of a gang or a station, each run by a process of its own
// (BoardChild.h), and the parent's loop over them: one thread, one poll()
// over every board's pipes, each turn bounded (at most 50 ms, so that a
// signal is acted on within 100 ms).
//
// Each turn reads what the boards said (their events go to the board's
// state, the view and, with --json, the parent's standard output with the
// board's port and number), reaps the processes that ended, and gives each
// ended board its result, its record and its "board" event (which says
// whether the record was written, with --results). A process that
// says nothing for 4 x --timeout + 10 s is stopped as hung (SIGTERM to its
// group, SIGKILL a second later; its board fails with "timeout"): its own
// waits are bounded by --timeout, but a step may chain three of them (the
// connect, the quiet line, the command) without an event in between.
//
// StopAll (an interrupt): SIGTERM to every board's group at once, SIGKILL to
// the groups left 2 s later, and a board whose process still has not been
// reaped a second after that is given up (counted as interrupted).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BoardChild.h"
#include "BoardState.h"
#include "CliEvents.h"
#include "CliOptions.h"

class CGangView;
class CGangRecords;

struct SGangBoard {
    using Clock = std::chrono::steady_clock;

    SGangBoard(int nIndex, std::string strPort, int nSteps);

    int m_nIndex;               // from 1, in the order the boards began
    std::string m_strPort;      // as given (station mode: the name the pattern matched)
    std::string m_strDevice;    // what it resolved to when the board began, "" when it did not
    CBoardState m_state;
    CBoardChild m_child;
    Clock::time_point m_tpStart;
    Clock::time_point m_tpEnd;
    Clock::time_point m_tpLastHeard;
    EBoardStop m_eStop = EBoardStop::NONE;
    Clock::time_point m_tpKill;     // SIGKILL when stopped and still running then
    bool m_bKilled = false;
    double m_dSilentSeconds = 0.0;  // how long it had said nothing when stopped as hung
    bool m_bEnded = false;
    bool m_bUnplugged = false;  // station mode: its device went away

    double Seconds() const;     // from its start to its end (or now)
};

class CGangPool {
public:
    CGangPool(const CCliOptions& options, CCliEvents& events, CGangView& view, CGangRecords& records);
    virtual ~CGangPool() = default;

    CGangPool(const CGangPool&) = delete;
    CGangPool& operator=(const CGangPool&) = delete;

    // Starts a board's process for the port. A process that cannot be
    // started ends its board at once (failed, run-lost).
    SGangBoard& Add(const std::string& strPort);

    // One turn: waits at most nWaitMs (at most 50) for the boards' pipes and
    // nExtraFd (-1: none), then handles what came. bExtraReady: nExtraFd is readable.
    void Turn(int nWaitMs, int nExtraFd, bool& bExtraReady);

    // Stops every board still running (an interrupt): their results say so.
    void StopAll(int nInterruptExit);
    bool Stopping() const { return m_bStopping; }

    int Running() const;
    const std::vector<std::unique_ptr<SGangBoard>>& Boards() const { return m_boards; }

private:
    void ReadBoard(SGangBoard& board);
    void Forward(const SGangBoard& board, const CJsonLine& event);
    void EndBoard(SGangBoard& board);
    void WatchStops(SGangBoard& board);

    const CCliOptions& m_options;
    CCliEvents& m_events;
    CGangView& m_view;
    CGangRecords& m_records;
    std::vector<std::unique_ptr<SGangBoard>> m_boards;
    std::chrono::steady_clock::duration m_silentLimit;
    bool m_bStopping = false;
    int m_nInterruptExit = 0;
};
