// The --json output: one JSON object a line on standard output, every object
// an event of the session with "event" first, then "t" (seconds since the
// tool started) and, inside a command, "step" (its place in the command
// line, from 1). Nothing else reaches standard output while it is on; when it
// is off, nothing here writes at all. The events and their fields are listed
// in the README. Main thread only (writes go through CliOutput.h).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "CliJson.h"

class CCliEvents {
public:
    explicit CCliEvents(bool bOn);
    virtual ~CCliEvents() = default;

    bool IsOn() const { return m_bOn; }
    // The step that the events from here on belong to; 0 outside every step.
    void SetStep(int nStep) { m_nStep = nStep; }
    double Seconds() const;

    CJsonObject Begin(const char* pszEvent) const;
    void Emit(const CJsonObject& event) const;

    // The first line: {"event":"session","t":0.000,"program":"quorvane-cli","version":"1.1.4","schema":1}
    // Gang and station mode add "mode" ("gang", "station").
    void Session(const char* pszVersion, const char* pszMode = nullptr) const;
    // The last line: the whole run's exit code, its status, the cause of its failure and
    // the number of the last step begun (0: none).
    void Result(int nExit, const std::string& strCause, const std::string& strMessage, int nSteps) const;

    // "ok", "failed", "interrupted" (129, 130, 143), or "usage" (1) for an exit code.
    static const char* StatusOf(int nExit);

    // Every event line this process emits from now on, as it is written (and
    // also when standard output fails): a board's process keeps its own
    // account with it (BoardSelfRecord.h). Empty: none.
    static void ObserveAll(std::function<void(const std::string& strLine)> observer);

private:
    bool m_bOn;
    int m_nStep = 0;
    std::chrono::steady_clock::time_point m_tpStart;
};
