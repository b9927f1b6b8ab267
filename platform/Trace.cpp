#include "Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OutStream.h"

namespace {

// The trace's time origin: the first moment anything asked for it.
std::chrono::steady_clock::time_point Origin()
{
    static const std::chrono::steady_clock::time_point s_origin = std::chrono::steady_clock::now();
    return s_origin;
}

}  // namespace

CTrace::CTrace()
{
    const char* pszValue = std::getenv("QUORVANE_TRACE");
    m_bOn = pszValue && *pszValue && std::strcmp(pszValue, "0") != 0;
    if (m_bOn)
        Origin();
}

void CTrace::Line(const char* pszTag, const std::string& strText) const
{
    if (m_bOn) {
        const double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Origin()).count();
        char szHead[64];
        std::snprintf(szHead, sizeof szHead, "[qv %10.3f %s] ", dMs, pszTag);
        // One write, so that lines from the engine's threads never mix; an
        // unread standard error must not hold the timer thread.
        StandardError().Write(szHead + strText + "\n");
    }
    if (m_bSink.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        if (m_sink)
            m_sink(pszTag, strText);
    }
}

void CTrace::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_sink = std::move(sink);
    m_bSink.store(static_cast<bool>(m_sink), std::memory_order_release);
}
