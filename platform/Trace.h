// A trace for the people who debug a board: with the environment variable
// QUORVANE_TRACE set (to anything but "0" or empty), the engine writes one
// line per event to standard error, with the milliseconds since the trace
// began: states entered, bursts received (escaped), flags raised, port errors.
// The operator's log stays as it is. Any thread; a line is written whole.
//
// A front can also take the same lines itself: a sink set with SetSink gets
// every line (its tag and text, without the time) whatever QUORVANE_TRACE
// says, on the thread that traced it, one call at a time. The sink must be
// quick and must not call into the engine: the tracing thread may be the
// engine's timer thread. SetSink may be called at any moment from any thread;
// once it has returned with an empty sink, the old one is not called again.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CTrace {
public:
    using Sink = std::function<void(const char* pszTag, const std::string& strText)>;

    CTrace();  // reads QUORVANE_TRACE
    virtual ~CTrace() = default;

    CTrace(const CTrace&) = delete;
    CTrace& operator=(const CTrace&) = delete;

    bool IsOn() const { return m_bOn || m_bSink.load(std::memory_order_acquire); }
    // "[qv 1234.567 TAG] text" on standard error when QUORVANE_TRACE is set,
    // and the line to the sink when there is one; nothing when neither.
    void Line(const char* pszTag, const std::string& strText) const;
    void SetSink(Sink sink);

private:
    bool m_bOn;
    std::atomic<bool> m_bSink{false};
    mutable std::mutex m_sinkLock;  // held while the sink runs, so SetSink waits for a running call
    Sink m_sink;
};
