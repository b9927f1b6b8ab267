// What one board's process says (its --json events, read with CJsonLine) and
// how the board's run ended. A board passes only with its process's result
// event saying exit 0 and the process itself ending with exit status 0;
// everything else is a failure with an exit code and a cause of the README's
// list, or an interruption. Pure, one thread.
#pragma once

#include <string>

#include "BoardChild.h"
#include "JsonLine.h"

enum class EBoardResult { RUNNING, PASSED, FAILED, INTERRUPTED };

// A board's own process's last event with records (BoardSelfRecord.h): its
// run and its output are over, it exits with "exit" once the parent has
// dealt with the board's record. Between the two processes only, never
// passed on.
constexpr char AWAITS_RECORD_EVENT[] = "awaits_record";

// Why the parent stopped a board's process.
enum class EBoardStop {
    NONE,
    SILENT,     // it said nothing for too long (SIGTERM, then SIGKILL)
    INTERRUPT,  // the parent was interrupted and stopped every board
};

class CBoardState {
public:
    CBoardState(std::string strPort, int nSteps);
    virtual ~CBoardState() = default;

    // A line of the process's standard output, read into event. False when
    // it is no event: a fault of the board's run, which then cannot pass.
    bool OnLine(const std::string& strLine, CJsonLine& event);
    // A line cut for its length: a fault as well.
    void OnCutLine();
    // The process ended: the board's result. nInterruptExit: the parent's
    // exit code for an interruption (129, 130, 143); dSilentSeconds: how long it
    // was silent before a SILENT stop; strErrTail: its last words on
    // standard error.
    void Conclude(const SChildEnd& end, EBoardStop eStop, int nInterruptExit, double dSilentSeconds,
                  const std::string& strErrTail);

    // Its process said AWAITS_RECORD_EVENT: everything it says is in, and
    // the board is concluded as if it had ended with that exit code.
    bool AwaitsRecord() const { return m_bAwaitsRecord; }
    SChildEnd AwaitedEnd() const;

    // Its process could not be started: failed, run-lost.
    void NotStarted(const std::string& strWhy);

    const std::string& Port() const { return m_strPort; }
    int Steps() const { return m_nSteps; }
    int Step() const { return m_nStep; }             // the step under way or last begun, 0 before the first
    const std::string& Command() const { return m_strCommand; }
    bool InDownload() const { return m_bInDownload; }
    int Percent() const { return m_nPercent; }
    int LinesSent() const { return m_nLinesSent; }
    int LinesTotal() const { return m_nLinesTotal; }
    double LinesPerSecond() const { return m_dRate; }
    // The bootloader's version text, its bytes as the board sent them.
    const std::string& Version() const { return m_strVersion; }
    // The file the board's last download sent, as its own process read it
    // (size -1 and "" when it told none).
    long long SentImageSize() const { return m_llSentImageSize; }
    const std::string& SentImageSha256() const { return m_strSentImageSha256; }

    EBoardResult Result() const { return m_eResult; }
    // "running", "passed", "failed", "interrupted".
    const char* ResultName() const;
    int Exit() const { return m_nExit; }
    const std::string& Cause() const { return m_strCause; }
    const std::string& Message() const { return m_strMessage; }  // the failure line, without "quorvane-cli: "

private:
    void OnEvent(const CJsonLine& event);
    void Fail(EBoardResult eResult, int nExit, const std::string& strCause, const std::string& strMessage);

    std::string m_strPort;
    int m_nSteps;
    int m_nStep = 0;
    std::string m_strCommand;
    bool m_bInDownload = false;
    int m_nPercent = 0;
    int m_nLinesSent = 0;
    int m_nLinesTotal = 0;
    double m_dRate = 0.0;
    std::string m_strVersion;
    long long m_llSentImageSize = -1;
    std::string m_strSentImageSha256;
    int m_nFaults = 0;
    std::string m_strFault;
    // The process's result event.
    bool m_bHasResult = false;
    int m_nResultExit = 0;
    std::string m_strResultCause;
    std::string m_strResultMessage;
    bool m_bAwaitsRecord = false;
    int m_nAwaitedExit = 0;

    EBoardResult m_eResult = EBoardResult::RUNNING;
    int m_nExit = 0;
    std::string m_strCause = "none";
    std::string m_strMessage;
};

// Text a JSON string holds as UTF-8 back to the bytes it stood for (the
// board's Latin-1 text): code points above 0xFF become '?'.
std::string Utf8ToLatin1(const std::string& strUtf8);
// The board's bytes for a terminal: each its Latin-1 character in UTF-8,
// the C1 control characters (0x80 to 0x9F) as '?'.
std::string Utf8FromLatin1(const std::string& strBytes);
