/*
 * Turns the captured output of one run into a list of events and a text of broken rules. Lines are
 * parsed first; a second pass then walks the events in order, remembering the open step, the last
 * step number and the last times, and a final check compares the last step's end with the result.
 * Broken rules are gathered and do not stop the reading, so a test sees them all at once, and an
 * empty text means that all held.
 */
#include "JsonRun.h"

#include <set>

namespace {

// The README's lists of fixed values.
const std::set<std::string> EVENTS = {"session", "start",   "progress", "version", "finding", "port",
                                      "auto-port", "results", "report",  "end",     "result"};
// These are for a step's end. "usage" is missing because only the result of a whole run may have
// it, through ResultStatus.
const std::set<std::string> STEP_STATUSES = {"ok", "failed", "interrupted"};
const std::set<std::string> CAUSES = {
    // the engine's
    "port-closed", "device-gone", "write-failed", "no-response", "no-progress", "refused", "board-error",
    "left-transfer", "early-ok", "board-restarted", "file", "line", "file-changed", "disturbed", "rx-overflow",
    "port-open",
    // the tool's
    "none", "usage", "log-file", "port-auto", "no-bootloader", "timeout", "not-quiet", "not-taken", "file-check",
    "incomplete", "start-refused", "no-version", "output", "interrupted", "failed", "database", "report-file"};

// 129, 130 and 143 are 128 plus the signal number, the shell's convention for SIGHUP (1), SIGINT
// (2) and SIGTERM (15). Every other code besides 0 and 1 counts as "failed", 3 and 5 for example.
std::string ResultStatus(int nExit)
{
    switch (nExit) {
    case 0: return "ok";
    case 1: return "usage";
    case 129:
    case 130:
    case 143: return "interrupted";
    default: return "failed";
    }
}

class CRules {
public:
    // pEvent stays null for rules about the output as a whole; otherwise the event's kind and time
    // are added, so the line can be found in the output.
    void Check(bool bHolds, const std::string& strRule, const CJsonLine* pEvent = nullptr)
    {
        if (bHolds)
            return;
        m_strProblems += strRule;
        if (pEvent)
            m_strProblems += " (event " + pEvent->Text("event") + ", t " + pEvent->Text("t") + ")";
        m_strProblems += "\n";
    }
    void CheckEnd(const CJsonLine& e)
    {
        Check(STEP_STATUSES.count(e.Text("status")) == 1, "end: status '" + e.Text("status") + "' is no fixed value",
              &e);
        Check(e.Kind("exit") == EJsonKind::NUMBER, "end: exit is no number", &e);
        Check(CAUSES.count(e.Text("cause")) == 1, "end: cause '" + e.Text("cause") + "' is no fixed value", &e);
        // Comparing two truth values checks both directions at once. Exit 5 with "failed" is false
        // == false and holds; exit 0 with "failed", or exit 5 with "ok", breaks the rule.
        Check((e.Int("exit") == 0) == (e.Text("status") == "ok"), "end: status and exit disagree", &e);
        Check((e.Int("exit") == 0) == (e.Text("cause") == "none"), "end: cause and exit disagree", &e);
        Check(e.Kind("message") == EJsonKind::STRING, "end: message is no string", &e);
    }
    std::string m_strProblems;
};

}  // namespace

// The pointers lead into this run's own events, so they are valid only while the run lives and its
// list is not changed.
std::vector<const CJsonLine*> SJsonRun::Of(const std::string& strEvent) const
{
    std::vector<const CJsonLine*> found;
    for (const CJsonLine& event : events) {
        if (event.Text("event") == strEvent)
            found.push_back(&event);
    }
    return found;
}

SJsonRun ReadJsonRun(const std::string& strOut, int nExit)
{
    SJsonRun run;
    CRules rules;
    // The loop below takes only text that ends in a line end. An unfinished rest would be skipped
    // silently without this rule.
    rules.Check(!strOut.empty() && strOut.back() == '\n', "standard output is empty or does not end with a line end");
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strOut.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        const std::string strLine = strOut.substr(nStart, nEnd - nStart);
        CJsonLine event;
        std::string strError;
        if (!event.Parse(strLine, strError)) {
            rules.Check(false, "not one JSON object (" + strError + "): " + strLine);
            // The line is reported and left out, so "first" and "last" in the next pass refer to
            // the events that could be parsed.
            continue;
        }
        run.events.push_back(event);
    }

    double dLastT = 0.0;
    // 0 means that no step is open.
    int nOpenStep = 0;  // the step between its start and its end
    int nLastStep = 0;
    // Negative means no progress event yet in this step; each start sets it back, so the 0.1 s
    // spacing is not measured across steps.
    double dLastProgress = -1.0;
    for (std::size_t i = 0; i < run.events.size(); ++i) {
        const CJsonLine& e = run.events[i];
        const std::string strEvent = e.Text("event");
        // The count comes first, as the two index accesses need it.
        rules.Check(e.Keys().size() >= 2 && e.Keys()[0] == "event" && e.Keys()[1] == "t",
                    "\"event\" and \"t\" are not the first fields", &e);
        rules.Check(EVENTS.count(strEvent) == 1, "unknown event", &e);
        // Equal times are allowed; only going back breaks the rule.
        rules.Check(e.Kind("t") == EJsonKind::NUMBER && e.Number("t") >= dLastT, "t is no number or goes back", &e);
        dLastT = e.Number("t");
        // The equality covers two rules: the first event must be a session, and no later one may
        // be. The check for the result below does the same from the other end.
        rules.Check((i == 0) == (strEvent == "session"), "session is not the first event, alone", &e);
        rules.Check((i + 1 == run.events.size()) == (strEvent == "result"), "result is not the last event, alone",
                    &e);

        if (strEvent == "session") {
            rules.Check(e.Text("program") == "quorvane-cli" && e.Int("schema") == 1 && !e.Text("version").empty(),
                        "session: program, version or schema", &e);
        } else if (strEvent == "start") {
            rules.Check(nOpenStep == 0, "start before the last step's end", &e);
            // As nLastStep begins at 0, the first step must be 1 or more. Gaps are accepted,
            // repeats are not.
            rules.Check(e.Int("step") > nLastStep, "step numbers do not increase", &e);
            rules.Check(!e.Text("command").empty(), "start: no command", &e);
            nOpenStep = nLastStep = static_cast<int>(e.Int("step"));
            dLastProgress = -1.0;
        } else if (strEvent == "result") {
            rules.Check(nOpenStep == 0, "result before the last step's end", &e);
            rules.Check(e.Int("exit") == nExit, "result: exit " + e.Text("exit") + ", the program's " +
                                                    std::to_string(nExit), &e);
            rules.Check(e.Text("status") == ResultStatus(nExit), "result: status " + e.Text("status"), &e);
            rules.Check(CAUSES.count(e.Text("cause")) == 1, "result: cause '" + e.Text("cause") + "'", &e);
            rules.Check((nExit == 0) == (e.Text("cause") == "none"), "result: cause and exit disagree", &e);
            // A run that never started a step must report 0 here.
            rules.Check(e.Int("last_step") == nLastStep, "result: last_step", &e);
        } else {
            // Everything else belongs to the open step.
            rules.Check(nOpenStep > 0 && e.Int("step") == nOpenStep, "event outside its step", &e);
            if (strEvent == "end") {
                rules.CheckEnd(e);
                // Closing the step makes any event between this end and the next start break the
                // rule above.
                nOpenStep = 0;
            } else if (strEvent == "progress") {
                rules.Check(e.Int("lines_sent") <= e.Int("lines_total") && e.Int("percent") >= 0 &&
                                e.Int("percent") <= 100,
                            "progress: figures", &e);
                // The margin is for floating point: 0.3 - 0.2 comes out slightly below 0.1, and
                // two events exactly 0.1 s apart must not be reported.
                rules.Check(dLastProgress < 0 || e.Number("t") - dLastProgress >= 0.099,
                            "progress: less than 0.1 s after the one before", &e);
                dLastProgress = e.Number("t");
            }
        }
    }
    const std::vector<const CJsonLine*> ends = run.Of("end");
    // A run can finish without any step, and then there is no end to compare with.
    if (!ends.empty() && !run.events.empty()) {
        rules.Check(ends.back()->Int("exit") == nExit, "the last step's exit is not the program's");
        rules.Check(ends.back()->Text("message") == run.events.back().Text("message"),
                    "the result's message is not the last step's");
    }
    run.strProblems = rules.m_strProblems;
    return run;
}
