// The --results of gang and station mode: one record a board (BoardRecord.h),
// written when the board's run ends, either appended to a results file
// (ResultsFile.h) or, for a PostgreSQL connection URI, handed to the record
// store (PgRecordStore.h): written and fsynced into its spool on this
// machine, which is when the record counts as kept, and from there stored
// in the database by the store's own thread, in order, while the boards go
// on. The image's size and SHA-256 are taken once, before the first board.
//
// No board begins without room for its record: before a gang begins, the
// file (or the spool's file system) must have room for every board's; before
// a station begins a board, for that board's and those of the boards under
// way (RoomFor). A record that cannot be written all the same (the disk
// filled meanwhile, the file's directory went, another writer held the lock,
// the spool failed) is said at once (the caller's line); then no more boards
// begin, and the run's exit code is 6 at the least. A database that cannot
// be reached is no such failure: its records wait in the spool.
//
// Messages name a database without its password (CPgTarget). Main thread
// only; the store's thread is the store's own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BoardRecord.h"
#include "CliOptions.h"
#include "PgRecordStore.h"
#include "ResultsFile.h"

struct SGangBoard;

class CGangRecords {
public:
    explicit CGangRecords(const CCliOptions& options);
    virtual ~CGangRecords();

    CGangRecords(const CGangRecords&) = delete;
    CGangRecords& operator=(const CGangRecords&) = delete;

    bool On() const { return !m_options.m_strResultsFile.empty(); }
    bool ToDatabase() const { return m_bDatabase; }
    // The file, or the database as it may be shown (never with a password).
    const std::string& Shown() const { return m_strShown; }

    // Before the first board: the file can be appended to; or the URI is one
    // libpq takes and the spool can be opened (the default place made when
    // missing). A server that cannot be reached is no error. False with
    // strError, one line without a password.
    bool Prepare(std::string& strError);
    // What Prepare found worth saying that stops nothing (a password in a URI
    // of the command line, which the process list shows); "" for nothing.
    const std::string& Warning() const { return m_strWarning; }
    // Room for nRecords more records (an upper bound of their size). False,
    // with strError, when there is none: no board may begin then, and the
    // run counts as one that could not keep its records.
    bool RoomFor(int nRecords, std::string& strError);
    // The board's record as it is written, with an id of its own.
    SBoardRecord RecordOf(const SGangBoard& board) const;
    // The records of boards that ended together: appended to the file one
    // by one, or into the spool in one write and one fsync. For each board
    // "" when its record was kept, else the line that says why not.
    std::vector<std::string> Write(const std::vector<const SGangBoard*>& boards);
    // One record into the file, unless a line after mark holds its id
    // already (the board's own process or its parent was first).
    bool Append(const SBoardRecord& record, const SResultsMark& mark, std::string& strError);
    // Where the file stands now (a board begins); nothing for a database.
    SResultsMark Mark() const;
    // Where a board's own process records its board when the parent is gone
    // (--board-record): the results file, or the spool's SPOOL.in, which the
    // store takes in (RecordSpool.h).
    std::string BoardRecordFile() const;
    // A record was not written, or there was no room for one: begin no more boards.
    bool WriteFailed() const { return m_bWriteFailed; }
    int Unwritten() const { return m_nUnwritten; }
    // The first reason, "the results file F could not be written (No space left on device)".
    const std::string& Problem() const { return m_strProblem; }

    // With a database (else -1, nothing, an empty status): the store's
    // descriptor for the poll loop, its events, its figures.
    int EventFd() const { return m_pStore ? m_pStore->EventFd() : -1; }
    std::vector<SStoreEvent> TakeEvents();
    SStoreStatus StoreStatus() const;
    // Until no record waits, at most wait; true when none waits.
    bool Flush(std::chrono::milliseconds wait);
    const std::string& SpoolPath() const { return m_strSpool; }

private:
    bool PrepareStore(std::string& strError);
    const std::string& Target() const { return m_options.m_strResultsFile; }
    void Failed(const std::string& strWhy, int nRecords);

    const CCliOptions& m_options;
    bool m_bDatabase = false;
    std::string m_strShown;
    std::string m_strWarning;
    std::string m_strSpool;
    std::unique_ptr<CPgRecordStore> m_pStore;
    std::string m_strStation;
    std::string m_strImage;
    long long m_llImageSize = -1;
    std::string m_strImageSha256;
    std::string m_strCommands;
    bool m_bWriteFailed = false;
    int m_nUnwritten = 0;
    std::string m_strProblem;
};
