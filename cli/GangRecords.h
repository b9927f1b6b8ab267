// The --results file of gang and station mode: one record a board
// (BoardRecord.h), appended when the board's run ends (ResultsFile.h). The
// image's size and SHA-256 are taken once, before the first board begins.
// A record that cannot be written is said at once (the caller's line) and
// makes the run's exit code 6 at the least.
#pragma once

#include <string>

#include "CliOptions.h"

struct SGangBoard;

class CGangRecords {
public:
    explicit CGangRecords(const CCliOptions& options);
    virtual ~CGangRecords() = default;

    bool On() const { return !m_options.m_strResultsFile.empty(); }
    // Before the first board: the file can be appended to. False with strError.
    bool Prepare(std::string& strError);
    // False, with strError, when the record could not be written.
    bool Write(const SGangBoard& board, std::string& strError);
    bool WriteFailed() const { return m_bWriteFailed; }

private:
    const CCliOptions& m_options;
    std::string m_strStation;
    std::string m_strImage;
    long long m_llImageSize = -1;
    std::string m_strImageSha256;
    std::string m_strCommands;
    bool m_bWriteFailed = false;
};

// The /dev/serial/by-id name of a device (a resolved path) under strDevRoot
// ("/dev"); "" when it has none.
std::string ByIdName(const std::string& strDevRoot, const std::string& strDevice);
