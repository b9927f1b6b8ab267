/*
 * Stamps, numbers and writes the lines of --json. Begin opens an event, the caller adds its
 * fields, and Emit hands the finished line first to the observer and then to standard output;
 * Session and Result end in Emit too. The observer is one for the whole process, shared by every
 * CCliEvents.
 */
#include "CliEvents.h"

#include "CliExitCodes.h"
#include "CliOutput.h"

namespace {

// Raised when an event or a field changes its meaning; new fields keep it.
constexpr int JSON_SCHEMA = 1;

std::function<void(const std::string&)> g_observer;

}  // namespace

CCliEvents::CCliEvents(bool bOn) : m_bOn(bOn), m_tpStart(std::chrono::steady_clock::now()) {}

double CCliEvents::Seconds() const
{
    // The steady clock keeps "t" from jumping when the system time is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tpStart).count();
}

CJsonObject CCliEvents::Begin(const char* pszEvent) const
{
    CJsonObject event;
    event.Str("event", pszEvent).Seconds("t", Seconds());
    if (m_nStep > 0)
        event.Int("step", m_nStep);
    return event;
}

void CCliEvents::Emit(const CJsonObject& event) const
{
    // While off, the observer gets nothing either.
    if (!m_bOn)
        return;
    const std::string strLine = event.Text();
    if (g_observer)
        g_observer(strLine);
    // A failed write is kept by CliOutput and ends the run with exit code 6.
    WriteOutput(strLine + "\n");
}

void CCliEvents::ObserveAll(std::function<void(const std::string& strLine)> observer)
{
    g_observer = std::move(observer);
}

void CCliEvents::Session(const char* pszVersion, const char* pszMode) const
{
    CJsonObject event = Begin("session");
    event.Str("program", "quorvane-cli").Str("version", pszVersion).Int("schema", JSON_SCHEMA);
    if (pszMode)
        event.Str("mode", pszMode);
    Emit(event);
}

void CCliEvents::Result(int nExit, const std::string& strCause, const std::string& strMessage, int nSteps) const
{
    CJsonObject event;
    // Built without Begin, so that the last line carries "last_step" but no "step", even if a step
    // is still set.
    event.Str("event", "result").Seconds("t", Seconds());
    event.Str("status", StatusOf(nExit)).Int("exit", nExit).Str("cause", strCause).Str("message", strMessage);
    event.Int("last_step", nSteps);
    Emit(event);
}

const char* CCliEvents::StatusOf(int nExit)
{
    switch (nExit) {
    case CLI_EXIT_OK: return "ok";
    case CLI_EXIT_USAGE: return "usage";
    default: return CliIsInterruptExit(nExit) ? "interrupted" : "failed";
    }
}
