// The boards of a gang or a station, each run by a process of its own
// (BoardChild.h), and the parent's loop over them: one thread, one poll()
// over every board's pipes, each turn bounded (at most 50 ms, so that a
// signal is acted on within 100 ms).
//
// Each turn reads what the boards said (their events go to the board's
// state, the view and, with --json, the parent's standard output with the
// board's port and number), reaps the processes that ended, and gives each
// ended board its result, its record and its "board" event (which says
// whether the record was written, with --results); the boards that end in
// one turn are recorded together. With --results a board ends when its
// process says it awaits its record (BoardSelfRecord.h): the record is
// written, then the process is told and exits by itself, reaped later. With a database the record store's
// descriptor is polled too, and its news told (RecordsNews.h). A process that
// says nothing for 4 x --timeout + 10 s is stopped as hung (SIGTERM to its
// group, SIGKILL a second later; its board fails with "timeout"): its own
// waits are bounded by --timeout, but a step may chain three of them (the
// connect, the quiet line, the command) without an event in between.
//
// StopAll (an interrupt): the signal this process got (SIGINT, SIGTERM or
// SIGHUP) to every board's group at once, SIGKILL to
// the groups left 2 s later, and a board whose process still has not been
// reaped a second after that is given up (counted as interrupted).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CliEvents.h"
#include "CliOptions.h"
#include "GangBoard.h"
#include "RecordsNews.h"

class CGangView;
class CGangRecords;


class CGangPool {
public:
    CGangPool(const CCliOptions& options, CCliEvents& events, CGangView& view, CGangRecords& records);
    // Gives the processes answered last a moment to exit by themselves.
    virtual ~CGangPool();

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
    const GangBoards& Boards() const { return m_boards; }
    // What the record store does with the records (with a database).
    CRecordsNews& News() { return m_news; }

private:
    void ReadBoard(SGangBoard& board);
    void Forward(const SGangBoard& board, const CJsonLine& event);
    // Their records (together), their "board" events, their ends in the view.
    void EndBoards(const std::vector<SGangBoard*>& boards);
    // True when the board is given up (its process not reaped after SIGKILL).
    bool WatchStops(SGangBoard& board);

    const CCliOptions& m_options;
    CCliEvents& m_events;
    CGangView& m_view;
    CGangRecords& m_records;
    CRecordsNews m_news;
    GangBoards m_boards;
    std::chrono::steady_clock::duration m_silentLimit;
    bool m_bStopping = false;
    int m_nInterruptExit = 0;
    std::chrono::steady_clock::time_point m_tpLastSweep{};  // every board last looked at
};
