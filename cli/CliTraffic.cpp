/*
 * Carries records from whichever thread makes them to the log and to standard error. Push stamps a
 * record and queues it under m_lock; Flush takes the whole queue in one swap and passes each
 * record to Write after the lock is released, so a slow disk or terminal does not hold up a thread
 * that is pushing. The log stream and m_nLogErrno are used without the lock, so Flush must stay on
 * a single thread.
 */
#include "CliTraffic.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

double SecondsBetween(const struct timespec& from, const struct timespec& to)
{
    // The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s is 2 -
    // 0.8 = 1.2.
    return static_cast<double>(to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9;
}

// Records that the tool writes on standard error in its own form anyway.
bool IsToolsOwn(const std::string& strTag)
{
    return strTag == "cli" || strTag == "fail" || strTag == "begin" || strTag == "result";
}

}  // namespace

CCliTraffic::CCliTraffic(bool bVerbose, std::FILE* pLog) : m_bVerbose(bVerbose), m_pLog(pLog), m_tsStart(Now()) {}

CCliTraffic::~CCliTraffic()
{
    // Must come before the fclose, since Write still needs the open log.
    Flush();
    if (m_pLog)
        std::fclose(m_pLog);
}

std::FILE* CCliTraffic::OpenLog(const std::string& strPath, std::string& strError)
{
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (nFd < 0) {
        strError = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    std::FILE* pFile = fdopen(nFd, "a");
    if (!pFile) {
        // The message is built before close(), which may overwrite errno.
        strError = std::string("cannot be opened (") + std::strerror(errno) + ")";
        close(nFd);
        return nullptr;
    }
    return pFile;
}

void CCliTraffic::Push(const char* pszTag, std::string strText)
{
    if (!IsOn())
        return;
    const struct timespec ts = Now();
    std::lock_guard<std::mutex> guard(m_lock);
    // When the queue is full the new record is the one lost; those already queued stay.
    if (m_queue.size() >= MAX_QUEUED) {
        ++m_nDropped;
        return;
    }
    m_queue.push_back(SRecord{pszTag, std::move(strText), ts, SecondsBetween(m_tsStart, ts)});
}

void CCliTraffic::PushLogText(const WString& strText)
{
    std::size_t nStart = 0;
    // Either character ends a piece and empty pieces are skipped, so "a\r\n\r\nb" gives two
    // records, "a" and "b".
    while (nStart < strText.size()) {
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
        records.swap(m_queue);
        // Swapping in the zero also restarts the count for the next flush.
        std::swap(nDropped, m_nDropped);
    }
    for (const SRecord& record : records)
        Write(record);
    if (nDropped > 0) {
        const struct timespec ts = Now();
        Write(SRecord{"cli", std::to_string(nDropped) + " records not kept: the tool fell behind the line", ts,
                      SecondsBetween(m_tsStart, ts)});
    }
    // Only the first error is kept, and EIO replaces an errno of 0, which LogErrno() would report
    // as no failure.
    if (m_pLog && !records.empty() && std::fflush(m_pLog) != 0 && m_nLogErrno == 0)
        m_nLogErrno = errno != 0 ? errno : EIO;
}

void CCliTraffic::Write(const SRecord& record)
{
    if (m_pLog) {
        struct tm tmLocal {};
        localtime_r(&record.tsWall.tv_sec, &tmLocal);
        char szWhen[40];
        const std::size_t n = std::strftime(szWhen, sizeof szWhen, "%Y-%m-%d %H:%M:%S", &tmLocal);
        std::snprintf(szWhen + n, sizeof szWhen - n, ".%03ld", record.tsWall.tv_nsec / 1000000);
        if (std::fprintf(m_pLog, "%s %-6s %s\n", szWhen, record.strTag.c_str(), record.strText.c_str()) < 0 &&
            m_nLogErrno == 0)
            m_nLogErrno = errno != 0 ? errno : EIO;
    }
    if (m_bVerbose && !IsToolsOwn(record.strTag))
        std::fprintf(stderr, "%9.3f %-6s %s\n", record.dSeconds, record.strTag.c_str(), record.strText.c_str());
}
