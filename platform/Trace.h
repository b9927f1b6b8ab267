// A trace for the people who debug a board: with the environment variable
// QUORVANE_TRACE set (to anything but "0" or empty), the engine writes one
// line per event to standard error, with the milliseconds since the trace
// began: states entered, bursts received (escaped), flags raised, port errors.
// The operator's log stays as it is. Any thread; a line is written whole.
#pragma once

#include <string>

class CTrace {
public:
    CTrace();  // reads QUORVANE_TRACE
    virtual ~CTrace() = default;

    bool IsOn() const { return m_bOn; }
    // "[qv 1234.567 TAG] text"; nothing when the trace is off.
    void Line(const char* pszTag, const std::string& strText) const;

private:
    bool m_bOn;
};
