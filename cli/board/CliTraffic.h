// The record of a session: every byte sent and received (the engine's trace:
// "tx", "rx", with "state", "flag", "port" and "error"), the engine's log
// lines ("log"), and what the tool itself said ("step", "cli", "fail",
// "result"). --log appends it to a file, every line with its date and time to
// the millisecond; --verbose writes the engine's part to standard error, with
// the seconds since the start.
//
//   2025-03-14 09:26:53.412 tx     :10000000214601360121470136007EFE09D2190140\r\n
//   2025-03-14 09:26:53.419 rx     .
//
// Threads: Push runs on any thread (the engine traces on its timer thread and
// on the main thread) and only queues the line with the time of the call,
// under a guard; what it keeps is bounded. Flush, on the main thread, writes
// what is queued; the tool calls it in every slice of its waits and before
// its own messages, so the order of the lines is the order of the events.
//
// No write waits for a reader (COutStream): a log that is a FIFO nobody
// reads fails as a full disk does, and standard error drops what it cannot
// take. The destructor, which the session runs after the port is closed,
// gives the log its last lines within the same bound, and says once on
// standard error when the log could not be written whole.
#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "OutStream.h"
#include "Text.h"

class CCliTraffic {
public:
    // nLogFd (-1: none) is the --log file strLogPath, closed by the destructor.
    CCliTraffic(bool bVerbose, int nLogFd, std::string strLogPath);
    virtual ~CCliTraffic();

    CCliTraffic(const CCliTraffic&) = delete;
    CCliTraffic& operator=(const CCliTraffic&) = delete;

    bool IsOn() const { return m_bVerbose || m_pLog != nullptr; }
    bool HasLog() const { return m_pLog != nullptr; }

    void Push(const char* pszTag, std::string strText);
    // The operator log's text: a record per line, line ends dropped, the rest escaped.
    void PushLogText(const WString& strText);
    void Flush();

    // Opens FILE for appending, never blocking (a FIFO without a reader is
    // refused) and never as the controlling terminal. -1 with strError set.
    static int OpenLog(const std::string& strPath, std::string& strError);

private:
    struct SRecord {
        std::string strTag;
        std::string strText;
        struct timespec tsWall;
        double dSeconds;
    };

    void Write(const SRecord& record);

    const bool m_bVerbose;
    const std::unique_ptr<COutStream> m_pLog;  // main thread
    const std::string m_strLogPath;
    const struct timespec m_tsStart;
    std::mutex m_lock;
    std::deque<SRecord> m_queue;  // under m_lock
    long m_nDropped = 0;          // under m_lock
};
