// A board's own process in gang and station mode (BoardArgs.h) recording its
// board itself, when the parent that started it is gone: the parent writes
// every board's record once the board's process has ended, unless it is
// gone by then (killed, kill -9 included: the kernel then sends the board's
// process SIGTERM, which ends its run as interrupted, PR_SET_PDEATHSIG). So
// the one who writes is settled by whether the parent still lives when the
// board's run ends: this process looks at that as its last act; the parent
// writes only after this process has ended. Never two records for a board.
//
// The record is made as the parent makes it (CGangRecords, CBoardState),
// from the same events: this process's own --json lines, which it follows
// as it writes them (CCliEvents::ObserveAll), also when the pipe to the
// gone parent no longer takes them. Its failure line says that the board's
// own process wrote it. Main thread only.
#pragma once

#include <string>

#include "CliOptions.h"
#include "GangBoard.h"
#include "GangRecords.h"

class CBoardSelfRecord {
public:
    // Notes the parent, the start, the image's facts (as the parent read
    // them once, before the board began); options.m_strBoardRecord is the file.
    explicit CBoardSelfRecord(const CCliOptions& options);
    virtual ~CBoardSelfRecord();

    CBoardSelfRecord(const CBoardSelfRecord&) = delete;
    CBoardSelfRecord& operator=(const CBoardSelfRecord&) = delete;

    // The run ended with nExit: the record, if the parent is gone. True when
    // it was written or was the parent's to write.
    bool End(int nExit);

private:
    void OnEvent(const std::string& strLine);

    CCliOptions m_recordOptions;  // the board's, with the results file of the record
    long long m_nParent;
    CGangRecords m_records;
    SGangBoard m_board;
};
