// What a session says about itself: its messages (standard error, and the
// session's record), and the failure line of every way a step can fail, each
// with its exit code and cause, kept as the step's outcome (for its --json
// event and the record's last line).
//
// The session (CliSession.h) owns one and hands these calls on; this reads
// the engine's status and failure record, and knows nothing of the session:
// what the board kept sending during a wait is the session's to tell
// (strHeard). Main thread only.
#pragma once

#include <string>

#include "CliCauses.h"
#include "CliOptions.h"
#include "CliTraffic.h"
#include "ProgrammerHost.h"

enum class ECliWait { DONE, TIMEOUT, INTERRUPTED };

// How a step ended, for its --json event and the log's record.
struct SCliOutcome {
    int nExit = 0;
    std::string strCause = CLI_CAUSE_NONE;
    std::string strMessage;  // the failure line, without "quorvane-cli: "
    // From the engine's failure record, where the failure is one it recorded.
    char16_t cReply = 0;
    int nLine = 0;
    int nLinesTotal = 0;
};

class CCliSessionReport {
public:
    CCliSessionReport(const CCliOptions& options, CCliTraffic& traffic, const CProgrammer& programmer);
    virtual ~CCliSessionReport() = default;

    CCliSessionReport(const CCliSessionReport&) = delete;
    CCliSessionReport& operator=(const CCliSessionReport&) = delete;

    // A step begins: its outcome starts afresh.
    void BeginStep() { m_outcome = SCliOutcome(); }
    const SCliOutcome& Outcome() const { return m_outcome; }

    // The engine's status text ("Error: Inv. CSUM"); "" while it is busy.
    std::string StatusText() const;
    // --timeout as the failure lines say it: "3 s".
    std::string TimeoutText() const;

    // Messages on standard error, and into the record: Info unless --quiet;
    // Fail always, as one line "quorvane-cli: WHAT: REASON (STATUS)" (no
    // STATUS while the engine is busy), noted
    // as the step's outcome with its cause (CliCauses.h, or the engine's
    // name), and gives back the exit code.
    void Info(const std::string& strLine);
    int Fail(int nExit, const char* pszCause, const std::string& strWhat, const std::string& strReason,
             bool bWithStatus = true);
    // The failure line for a wait that did not end in DONE; strHeard: what
    // the board kept sending meanwhile ("; the board kept sending ..."), or "".
    int FailWait(ECliWait eWait, const std::string& strWhat, const std::string& strWaitingFor,
                 const std::string& strHeard);
    // The failure line of an operation that the engine ended in Error: from
    // its failure record when it made one since the mark, otherwise nExit,
    // pszCause and strReason. strFile and strEnginePath as for
    // DescribeEngineFailure (CliFailure.h).
    int FailEngine(const std::string& strWhat, const SHostMark& mark, int nExit, const char* pszCause,
                   const std::string& strReason, const std::string& strFile = std::string(),
                   const std::string& strEnginePath = std::string());
    // The failure line for an interrupt, with exit code 129, 130 or 143.
    int FailInterrupted(const std::string& strWhat, const std::string& strWhile, bool bWithStatus = true);

private:
    const CCliOptions& m_options;
    CCliTraffic& m_traffic;
    const CProgrammer& m_programmer;
    SCliOutcome m_outcome;
};
