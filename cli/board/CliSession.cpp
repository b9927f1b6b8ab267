#include "CliSession.h"

#include <atomic>
#include <bitset>
#include <cmath>

#include "CliExitCodes.h"
#include "CliFailure.h"
#include "CliSignals.h"
#include "SerialWnd.h"
#include "Text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WAIT_SLICE = std::chrono::milliseconds(50);
// The engine ends a wait that makes no progress for --timeout itself, with a
// record of what it waited for and what the board sent meanwhile. The tool's
// own watchdog is the backstop for the waits the engine does not bound, a
// little later so that the engine's record comes first where it has one.
constexpr auto WATCHDOG_GRACE = std::chrono::milliseconds(500);
// What a failure line shows of the board's talk.
constexpr std::size_t HEARD_KEPT = 64;
constexpr std::size_t HEARD_SHOWN = 48;

// Progress of the engine within one wait: a line sent, or a state it had not
// reached yet in this wait. States that come and go again (a banner, a
// prompt, a banner ...) count once each, so a board cannot keep a wait
// alive by repeating itself.
class CProgressWatch {
public:
    explicit CProgressWatch(const CProgrammer& programmer)
        : m_programmer(programmer), m_nSent(programmer.GetLinesSent())
    {
        Reached(programmer.GetState());
    }
    virtual ~CProgressWatch() = default;

    bool Moved()
    {
        bool bMoved = Reached(m_programmer.GetState());
        const int nSent = m_programmer.GetLinesSent();
        if (nSent != m_nSent) {
            m_nSent = nSent;
            bMoved = true;
        }
        return bMoved;
    }

private:
    bool Reached(int eState)
    {
        if (eState < 0 || eState >= static_cast<int>(m_reached.size()) || m_reached.test(eState))
            return false;
        m_reached.set(eState);
        return true;
    }

    const CProgrammer& m_programmer;
    int m_nSent;
    std::bitset<32> m_reached;
};

}  // namespace

CCliSession::CCliSession(const CCliOptions& options, CCliEvents& events, int nLogFd)
    : m_options(options),
      m_events(events),
      m_traffic(options.m_bVerbose, nLogFd, options.m_strLogFile),
      m_strPortName(options.m_strPort),
      m_log(m_gui),
      m_host(m_gui, &m_log, {}, [this](WPARAM wParam, LPARAM) { return OnSerialMessage(wParam); }),
      m_report(options, m_traffic, m_host.Programmer())
{
    m_log.SetOnReplace([this](const WString& strText) { OnLogText(strText); });
    // --timeout is at most a day: its steps of 1 ms fit an int.
    const int nSteps = static_cast<int>(std::lround(options.m_dTimeoutSeconds * 1000.0));
    Programmer().SetWaitLimits(nSteps, nSteps);
    // The reply drives the next line: the command-line tool runs at line speed,
    // unless asked to keep to the ticks.
    Programmer().SetReplyDriven(!options.m_bTickPaced);
    // Only then does the engine trace at all: without a record it costs nothing.
    if (m_traffic.IsOn()) {
        Programmer().SetTraceSink(
            [this](const char* pszTag, const std::string& strText) { m_traffic.Push(pszTag, strText); });
    }
}

CCliSession::~CCliSession()
{
    Flush();
}

void CCliSession::BeginStep(int nStep, const std::string& strText)
{
    m_report.BeginStep();
    m_stepFacts = CJsonObject();
    m_events.SetStep(nStep);
    Flush();
    m_traffic.Push("step", std::to_string(nStep) + " " + strText);
}

void CCliSession::Flush()
{
    m_traffic.Flush();
}

LRESULT CCliSession::OnSerialMessage(WPARAM wParam)
{
    if (wParam & EV_RXCHAR) {
        ++m_nRxEvents;
        m_tpLastRx = Clock::now();
    }
    // The receive path echoes what it reads to the log right here, on this
    // thread: whatever the log gets meanwhile is the board's own bytes.
    m_bInSerialEvent = true;
    const LRESULT result = Programmer().OnSerialEvent(wParam);
    m_bInSerialEvent = false;
    return result;
}

void CCliSession::OnLogText(const WString& strText)
{
    if (strText.empty())
        return;
    if (m_bInSerialEvent) {
        // The board's own bytes, echoed: the trace has them as "rx" already.
        if (m_strHeard.size() < HEARD_KEPT)
            m_strHeard += ToLatin1Bytes(strText).substr(0, HEARD_KEPT - m_strHeard.size());
        return;
    }
    m_traffic.PushLogText(strText);
}

void CCliSession::BeginHearing()
{
    m_nRxAtHearing = m_nRxEvents;
    m_strHeard.clear();
}

std::string CCliSession::HeardText(const std::string& strSaid) const
{
    if (m_nRxEvents == m_nRxAtHearing)
        return std::string();
    if (!m_strHeard.empty())
        return "; the board kept sending " + EscapedBytes(m_strHeard, HEARD_SHOWN);
    if (!strSaid.empty())
        return "; the board kept sending " + EscapedBytes(strSaid, HEARD_SHOWN);
    return "; the board kept sending (" + std::to_string(m_nRxEvents - m_nRxAtHearing) + " bursts)";
}

ECliWait CCliSession::WaitFor(const std::function<bool()>& done, const std::function<void()>& onPoll)
{
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(m_options.m_dTimeoutSeconds)) +
                         WATCHDOG_GRACE;
    CProgressWatch watch(Programmer());
    auto lastProgress = Clock::now();
    BeginHearing();

    for (;;) {
        if (IsInterrupted())
            return ECliWait::INTERRUPTED;
        if (done())
            return ECliWait::DONE;
        // What ends the wait comes queued (a notification, a log line) or
        // is looked at once a slice: no wake-up in between.
        m_gui.PumpUntil([&] { return IsInterrupted() || done(); }, WAIT_SLICE, WAIT_SLICE);
        Flush();

        if (watch.Moved()) {
            lastProgress = Clock::now();
            BeginHearing();
        }
        if (onPoll)
            onPoll();
        if (IsInterrupted())
            return ECliWait::INTERRUPTED;
        if (done())
            return ECliWait::DONE;
        if (Clock::now() - lastProgress >= timeout)
            return ECliWait::TIMEOUT;
    }
}

int CCliSession::Settle(const std::string& strWhat)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(m_options.m_dTimeoutSeconds));
    BeginHearing();
    const SHostMark mark = m_host.Mark();
    auto settled = [&] {
        return Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND && Clock::now() - LastRxTime() >= SETTLE_QUIET;
    };
    for (;;) {
        if (IsInterrupted())
            return FailInterrupted(strWhat, "while the line settled after the last answer");
        if (settled())
            return CLI_EXIT_OK;
        // A banner meanwhile sends the engine after its prompt again, a wait it may end in Error.
        if (m_host.Seen(mark, PROG_NOTIFY_ERROR))
            return FailEngine(strWhat, mark, CLI_EXIT_NO_ANSWER, CLI_CAUSE_NO_BOOTLOADER,
                              "the bootloader did not come back to its prompt after the last answer");
        if (Clock::now() >= deadline) {
            const bool bWaiting = Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND;
            return Fail(CLI_EXIT_NO_ANSWER, bWaiting ? CLI_CAUSE_NOT_QUIET : CLI_CAUSE_NO_BOOTLOADER, strWhat,
                        (bWaiting ? "the line did not go quiet within " : "the bootloader did not come back to its prompt within ") +
                            m_report.TimeoutText() + " after the last answer, so no command can go out safely" +
                            HeardText(std::string()));
        }
        m_gui.PumpUntil([&] { return IsInterrupted() || settled() || m_host.Seen(mark, PROG_NOTIFY_ERROR); },
                        WAIT_SLICE, WAIT_SLICE);
        Flush();
    }
}

std::string CCliSession::LastLogLine() const
{
    // The log belongs to this thread; nothing else changes it while we read.
    std::string strText = ToUtf8(m_log.Text());
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    const std::size_t nBreak = strText.find_last_of("\r\n");
    return nBreak == std::string::npos ? strText : strText.substr(nBreak + 1);
}
