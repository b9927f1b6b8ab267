// A board's own process in gang and station mode (BoardArgs.h) and the
// hand-shake over its board's record with the parent that started it. The
// parent writes every board's record; this process writes it only when the
// parent cannot any more (killed, kill -9 included: the kernel then sends
// this process SIGTERM, which ends its run as interrupted,
// PR_SET_PDEATHSIG), so that the board is recorded whenever the parent
// dies, also between the board's end and its record.
//
// The hand-shake, at the end of the run: this process says its last event,
// AWAITS_RECORD_EVENT with its exit code (BoardState.h), sees its output
// delivered, and waits at most ANSWER_WAIT for the parent's one byte on its
// standard input (BoardChild.h). The parent, on that event, takes the board
// as ended, writes its record (appended and fsynced, or fsynced in the
// spool) and answers: RECORD_WRITTEN, or RECORD_FAILED when the write failed
// (the parent has said so and ends with exit 6; a second writer would only
// contradict it). No answer, the pipe's end (the parent is gone) or the
// bound: this process writes the record itself. When the event could not be
// delivered (the parent gone or not reading), it writes only if the parent
// has ended (ParentStillRuns); else the parent writes once it has reaped it.
//
// Never two records for a board: the parent gives each board's record its id
// (--board-record-id) and both write through CGangRecords::Append, which
// writes nothing when a line of the results file after the board's start
// holds the id already, under the file's lock. With a database this process
// writes to the spool's SPOOL.in (the spool is the parent's store's), and
// the store keeps a record id once, however often it arrives.
//
// The record is made as the parent makes it (CGangRecords, CBoardState),
// from the same events: this process's own --json lines, which it follows
// as it writes them (CCliEvents::ObserveAll), also when the pipe to the
// gone parent no longer takes them. Its failure line says that the board's
// own process wrote it. Main thread only.
#pragma once

#include <chrono>
#include <string>

#include "CliOptions.h"
#include "GangBoard.h"
#include "GangRecords.h"

class CBoardSelfRecord {
public:
    // Longer than a parent that lives takes to answer: one turn of its loop
    // (50 ms) and the records of the boards that ended with this one, each
    // waiting at most RESULTS_LOCK_WAIT for the file's lock; a parent stopped
    // longer than this (Ctrl-Z) finds the record written.
    static constexpr std::chrono::seconds ANSWER_WAIT{10};

    // Notes the parent, the start, the image's facts (as the parent read
    // them once, before the board began); options.m_strBoardRecord is the file.
    explicit CBoardSelfRecord(const CCliOptions& options);
    virtual ~CBoardSelfRecord();

    CBoardSelfRecord(const CBoardSelfRecord&) = delete;
    CBoardSelfRecord& operator=(const CBoardSelfRecord&) = delete;

    // The run ended with nExit: the hand-shake, and the record if the parent
    // cannot write it. True when it was written or was the parent's to write.
    bool End(int nExit);

private:
    enum class EAnswer { WRITTEN, FAILED, NONE, NOT_ASKED };

    void OnEvent(const std::string& strLine);
    EAnswer AskParent(int nExit);
    bool Write(int nExit, const std::string& strWhyHere);

    CCliOptions m_recordOptions;  // the board's, with the results file of the record
    pid_t m_nParent;
    CGangRecords m_records;
    SGangBoard m_board;
};
