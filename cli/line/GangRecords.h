// The --results file of gang and station mode: one record a board
// (BoardRecord.h), appended when the board's run ends (ResultsFile.h). The
// image's size and SHA-256 are taken once, before the first board begins.
//
// No board begins without room for its record: before a gang begins, the
// file must have room for every board's; before a station begins a board,
// for that board's and those of the boards under way (RoomFor). A record
// that cannot be written all the same (the disk filled meanwhile, the file's
// directory went, another writer held the lock) is said at once (the
// caller's line); then no more boards begin, and the run's exit code is 6 at
// the least.
#pragma once

#include <string>

#include "BoardRecord.h"
#include "CliOptions.h"

struct SGangBoard;

class CGangRecords {
public:
    explicit CGangRecords(const CCliOptions& options);
    virtual ~CGangRecords() = default;

    bool On() const { return !m_options.m_strResultsFile.empty(); }
    // Before the first board: the file can be appended to. False with strError.
    bool Prepare(std::string& strError);
    // Room for nRecords more records (an upper bound of their size). False,
    // with strError, when there is none: no board may begin then, and the
    // run counts as one that could not keep its records.
    bool RoomFor(int nRecords, std::string& strError);
    // The board's record as it is written.
    SBoardRecord RecordOf(const SGangBoard& board) const;
    // False, with strError, when the record could not be written.
    bool Write(const SGangBoard& board, std::string& strError);
    bool Append(const SBoardRecord& record, std::string& strError);
    // A record was not written, or there was no room for one: begin no more boards.
    bool WriteFailed() const { return m_bWriteFailed; }
    int Unwritten() const { return m_nUnwritten; }
    // The first reason, "the results file F could not be written (No space left on device)".
    const std::string& Problem() const { return m_strProblem; }

private:
    const CCliOptions& m_options;
    std::string m_strStation;
    std::string m_strImage;
    long long m_llImageSize = -1;
    std::string m_strImageSha256;
    std::string m_strCommands;
    bool m_bWriteFailed = false;
    int m_nUnwritten = 0;
    std::string m_strProblem;
};
