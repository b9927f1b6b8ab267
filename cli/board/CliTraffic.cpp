/*
 * Carries tagged lines from the threads that produce them to a log stream and to standard error.
 * Push stamps a line and queues it, and PushLogText cuts longer text into lines for it. Flush
 * takes the whole queue at once and hands each record to Write, which formats it for the outputs
 * in use. The lock covers the queue and the count of dropped records, while the log stream is used
 * outside it, on the flushing thread.
 */
#include "CliTraffic.h"
#include "ShownText.h"


#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CliOutput.h"
#include "FileOpen.h"
#include "SystemFacts.h"
#include "CliSignals.h"

namespace {

// The main thread drains the queue every few tens of milliseconds; this much
// is kept should it fall behind (a flood), the rest is counted.
constexpr std::size_t MAX_QUEUED = 65536;

struct timespec Now()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s is 2 - 0.8 = 1.2.
double SecondsBetween(const struct timespec& from, const struct timespec& to)
{
    return static_cast<double>(to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9;
}

// Records that the tool writes on standard error in its own form anyway.
bool IsToolsOwn(const std::string& strTag)
{
    return strTag == "cli" || strTag == "fail" || strTag == "begin" || strTag == "result";
}

}  // namespace

CCliTraffic::CCliTraffic(bool bVerbose, int nLogFd, std::string strLogPath)
    : m_bVerbose(bVerbose),
      m_pLog(nLogFd >= 0 ? std::make_unique<COutStream>(nLogFd, COutStream::EOnStall::FAIL, true) : nullptr),
      m_strLogPath(std::move(strLogPath)),
      m_tsStart(Now())
{
}

CCliTraffic::~CCliTraffic()
{
    Flush();
    if (m_pLog && !m_pLog->Finish(IsInterrupted) && m_pLog->Failed()) {
        // The exit status stays what the board made it.
        WriteMessage("quorvane-cli: warning: the log " + ShownText(m_strLogPath) + " could not be written whole (" +
                     m_pLog->Problem() + ")\n");
    }
}

int CCliTraffic::OpenLog(const std::string& strPath, std::string& strError)
{
    const int nFd = OpenForAppending(strPath);
    if (nFd < 0)
        strError = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return nFd;
}

void CCliTraffic::Push(const char* pszTag, std::string strText)
{
    if (!IsOn())
        return;
    const struct timespec ts = Now();
    std::lock_guard<std::mutex> guard(m_lock);
    // When full, the queue keeps its older records and the new one is only counted.
    if (m_queue.size() >= MAX_QUEUED) {
        ++m_nDropped;
        return;
    }
    m_queue.push_back(SRecord{pszTag, std::move(strText), ts, SecondsBetween(m_tsStart, ts)});
}

void CCliTraffic::PushLogText(const WString& strText)
{
    std::size_t nStart = 0;
    while (nStart < strText.size()) {
        // For "ab\r\ncd" this pushes "ab", skips the empty piece between \r and \n, then pushes
        // "cd"; blank lines therefore leave no record.
        std::size_t nEnd = strText.find_first_of(u"\r\n", nStart);
        if (nEnd == WString::npos)
            nEnd = strText.size();
        if (nEnd > nStart)
            Push("log", EscapeWireText(strText.substr(nStart, nEnd - nStart)));
        nStart = nEnd + 1;
    }
}

void CCliTraffic::Flush()
{
    std::deque<SRecord> records;
    long nDropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping keeps the lock short: a thread in Push never waits while records are being
        // written.
        records.swap(m_queue);
        std::swap(nDropped, m_nDropped);
    }
    for (const SRecord& record : records)
        Write(record);
    // Comes after the kept records because the dropped ones arrived when those were already
    // queued.
    if (nDropped > 0) {
        const struct timespec ts = Now();
        Write(SRecord{"cli", std::to_string(nDropped) + " records not kept: the tool fell behind the line", ts,
                      SecondsBetween(m_tsStart, ts)});
    }
    if (m_pLog)
        m_pLog->Drain();
    DrainOutput();
}

void CCliTraffic::Write(const SRecord& record)
{
    char szTag[16];
    std::snprintf(szTag, sizeof szTag, " %-6s ", record.strTag.c_str());
    if (m_pLog) {
        struct tm tmLocal {};
        LocalTimeOf(record.tsWall.tv_sec, tmLocal);
        char szWhen[40];
        const std::size_t n = std::strftime(szWhen, sizeof szWhen, "%Y-%m-%d %H:%M:%S", &tmLocal);
        // Written over the terminator at n. The division cuts rather than rounds, so 999999999 ns
        // gives .999 and never a fourth digit; 7 ms gives .007.
        std::snprintf(szWhen + n, sizeof szWhen - n, ".%03ld", record.tsWall.tv_nsec / 1000000);
        // A record a write: several runs that append to one log never tear each other's lines.
        m_pLog->Write(szWhen + (szTag + record.strText) + "\n");
    }
    if (m_bVerbose && !IsToolsOwn(record.strTag)) {
        char szSeconds[32];
        std::snprintf(szSeconds, sizeof szSeconds, "%9.3f", record.dSeconds);
        WriteMessage(szSeconds + (szTag + record.strText) + "\n");
    }
}
