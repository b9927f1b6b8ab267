// A results file read for `results`: streamed in pieces, never loaded whole;
// each line that is a board record (BoardRecord.h) goes to the sink, a line
// that is no record is counted and named on standard error ("FILE:LINE:
// ...", the first 20), not fatal; a blank line is neither. A file that cannot
// be read is one failure line on standard error. Ctrl-C is honoured between
// two pieces. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "BoardRecord.h"

class CResultsReader {
public:
    using Sink = std::function<void(const SBoardRecord& record)>;

    CResultsReader(const std::string& strPath, Sink sink);
    virtual ~CResultsReader() = default;

    // 0, or the exit code after the failure line (strCause, and strMessage:
    // the line without "quorvane-cli: ").
    int Read(std::string& strCause, std::string& strMessage);
    long long Unreadable() const { return m_llUnreadable; }

private:
    int Failed(std::string& strCause, std::string& strMessage, const char* pszWhat, int nErrno);
    void Take(const char* p, std::size_t n);
    void EndLine();
    void Unreadable(const std::string& strWhy);

    const std::string m_strPath;
    const std::string m_strShown;  // for messages
    Sink m_sink;
    std::string m_strLine;
    bool m_bTooLong = false;
    long long m_llLine = 0;
    long long m_llUnreadable = 0;
};
