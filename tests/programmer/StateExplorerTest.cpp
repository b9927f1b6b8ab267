// The state space of the engine, explored breadth first: from every
// configuration reached (state, flags, pending text, file, progress), every
// board event and every command is tried, to a fixed depth. Each path is
// replayed on a fresh engine stepped by hand (timer stopped, pauses cut short,
// limits shortened), with the board's bytes handed to the receive path as one
// read brings them. Tick-paced, each unit of time is one step; reply-driven,
// one millisecond of the driver's clock (EngineClock.h), with the calls due in
// it, and an arrival or a wake a call at that very moment. In every
// configuration:
//   - silence, or talk that never answers, brings a state that takes a
//     command within the limits; only listening for a banner (no operation)
//     may last;
//   - a command is taken exactly in the states that take one;
//   - an entry into Error is notified in the step that makes it;
//   - the HEX file is closed whenever no transfer runs;
//   - a download reaches "Ready" only when the board said "OK" after the
//     file's last line, and the wire holds the whole file, byte for byte;
//   - an "OK" for the file's last line ends an EEPROM download as it ends a
//     flash download: "Ready" in that step, whatever follows the "OK";
//   - a start of the application never leaves the status busy at the
//     bootloader's prompt (the bootloader's banner instead is an error).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

#include "EngineClock.h"
#include "ProgStates.h"
#include "ProgrammerFixture.h"

namespace {

// Sanitizer builds run every step several times slower: one level less.
#ifdef QV_SANITIZED_BUILD
constexpr int DEPTH = 5;
#else
constexpr int DEPTH = 6;
#endif
constexpr int COUNTDOWN = 15;
constexpr int SILENCE = 40;
constexpr int PROGRESS = 120;

const std::string LINES[] = {":0400000001020304F2\n", ":0400040005060708DE\n", ":00000001FF\n"};
constexpr int LINE_COUNT = 3;

enum EEventKind { NOTHING, BYTES, CHATTER, HANGUP, COMMAND, LISTEN, WAKE };
struct SEvent {
    const char* name;
    EEventKind eKind;
    std::string bytes;  // BYTES
    int n = 0;          // NOTHING, CHATTER: steps; COMMAND: the code
};

const std::vector<SEvent>& Events()
{
    static const std::vector<SEvent> events = {
        {"step", NOTHING, "", 1},
        {"countdown", NOTHING, "", COUNTDOWN + 1},
        {"silence", NOTHING, "", SILENCE + 2},
        {"banner", BYTES, "[BTL-ZR]\r\n"},
        {"prompt", BYTES, ":>"},
        {"banner+prompt", BYTES, "[BTL-ZR]\r\n:>"},
        {".", BYTES, "."},
        {"OK", BYTES, "OK\r\n"},
        {"OK+prompt", BYTES, "OK\r\n:>"},
        {">", BYTES, ">"},
        {"z", BYTES, "z"},
        {"w", BYTES, "w"},
        {"5", BYTES, "5"},
        {"B", BYTES, "B"},
        {"C", BYTES, "C"},
        {"P", BYTES, "P"},
        {"f", BYTES, "f\r\n"},
        {"e", BYTES, "e\r\n"},
        {"g", BYTES, "g\r\n"},
        {"[SA]", BYTES, "[SA]\r\n"},
        {"version", BYTES, "v\r\n[1.0]\r\n"},
        {"noise", BYTES, "?\x80\r\n"},
        {"O", BYTES, "O"},
        {"K", BYTES, "K\r\n"},
        {"chatter", CHATTER, "", PROGRESS + 5},
        {"hang-up", HANGUP, "", 0},
        {"connect", COMMAND, "", PROG_CMD_CONNECT},
        {"get version", COMMAND, "", PROG_CMD_GET_VERSION},
        {"flash", COMMAND, "", PROG_CMD_DOWNLOAD_FLASH},
        {"eeprom", COMMAND, "", PROG_CMD_DOWNLOAD_EEPROM},
        {"start", COMMAND, "", PROG_CMD_START_APPL},
        // The front's wait for a banner once the port is open.
        {"listen", LISTEN, "", 0},
        // A call of the reply-driven driver for nothing in particular.
        {"wake", WAKE, "", 0},
    };
    return events;
}

// One path replayed on a fresh engine, a host's as a front end has it.
class CRun {
public:
    CRun(const std::string& strFile, bool bReplyDriven) : m_strFile(strFile)
    {
        CProgrammerProbe::StopTimer(m_prog);
        m_prog.SetReplyDriven(bReplyDriven);
        if (bReplyDriven)
            m_pClock = std::make_unique<CEngineClock>(m_prog);
        CProgrammerProbe::CutPausesShort(m_prog);
        CProgrammerProbe::SetCountdownSteps(m_prog, COUNTDOWN);
        m_prog.SetWaitLimits(SILENCE, PROGRESS);
        // Without event delivery: the board's bytes reach the receive path
        // only as the path hands them over.
        m_bOpened = m_prog.OpenPort(nullptr, FromUtf8(m_board.SlavePath()), nullptr) == 1;
    }

    bool Opened() const { return m_bOpened; }
    const std::string& Fault() const { return m_strFault; }

    void Apply(const SEvent& event)
    {
        switch (event.eKind) {
        case NOTHING:
            for (int i = 0; i < event.n && m_strFault.empty(); ++i)
                Step();
            break;
        case WAKE:
            Step(true);
            break;
        case BYTES: {
            const int eBefore = m_prog.GetState();
            const bool bLastLineOk = event.bytes.rfind("OK", 0) == 0 && m_prog.GetLinesSent() == LINE_COUNT &&
                                     (eBefore == PROG_STATE_EEPROM_LOADER_WAIT4REPLY ||
                                      eBefore == PROG_STATE_FLASH_LOADER_WAIT4REPLY);
            // An "OK" in these bytes, or one whose "O" came with the last.
            const std::string strPending = Narrow(CProgrammerProbe::GetRxBuffer(m_prog));
            if ((strPending + event.bytes).find("OK") != std::string::npos)
                m_nLinesAtLastOk = m_prog.GetLinesSent();
            CProgrammerProbe::Receive(m_prog, event.bytes);
            Arrived();
            const int eAfter = m_prog.GetState();
            if (bLastLineOk && (m_prog.GetStatus() != PROG_STATUS_READY ||
                                (eAfter != PROG_STATE_READY && eAfter != PROG_STATE_WAIT_FOR_COMMAND)))
                Flag("the last line's \"" + EscapeWireText(Widen(event.bytes)) + "\" left state " +
                     std::to_string(eAfter) + ", status " + std::to_string(m_prog.GetStatus()));
            break;
        }
        case CHATTER:
            for (int i = 0; i < event.n && m_strFault.empty(); ++i) {
                if (i % 5 == 0) {
                    CProgrammerProbe::Receive(m_prog, "status\r\n");
                    if (m_pClock)
                        Step(true);
                }
                Step();
            }
            break;
        case HANGUP: {
            m_board.CloseMaster();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!m_prog.IsDeviceGone() && std::chrono::steady_clock::now() < deadline)
                usleep(200);
            m_bGone = true;
            Step();
            break;
        }
        case COMMAND:
        case LISTEN: {
            const int eBefore = m_prog.GetState();
            const bool bFile = event.n == PROG_CMD_DOWNLOAD_FLASH || event.n == PROG_CMD_DOWNLOAD_EEPROM;
            const bool bTaken = event.eKind == LISTEN ? m_prog.Listen()
                                                      : m_prog.Command(event.n, bFile ? FromUtf8(m_strFile) : WString());
            const bool bShould = ProgTakesCommand(eBefore) && !m_bGone;
            if (bTaken != bShould)
                Flag(std::string(event.name) + (bTaken ? " taken" : " refused") + " in state " + std::to_string(eBefore));
            if (bTaken) {
                m_nCommand = event.eKind == LISTEN ? PROG_CMD_CONNECT : event.n;
                m_nCommandNotified = m_notifications.size();
                m_nLinesAtLastOk = -1;
            }
            Step();
            break;
        }
        }
        if (event.eKind == NOTHING && event.n > SILENCE) {
            // Silence ends every wait.
            const int eState = m_prog.GetState();
            if (!ProgTakesCommand(eState) ||
                (eState == PROG_STATE_CHECK_BOOTLOADER_FOUND && m_prog.GetStatus() == PROG_STATUS_BUSY &&
                 !CProgrammerProbe::IsListening(m_prog)))
                Flag("still waiting after silence, state " + std::to_string(eState));
        }
        if (event.eKind == CHATTER && !ProgTakesCommand(m_prog.GetState()))
            Flag("still waiting under talk without answers, state " + std::to_string(m_prog.GetState()));
    }

    // The configuration as far as behaviour can tell configurations apart.
    std::string Key() const
    {
        using P = CProgrammerProbe;
        std::ostringstream out;
        out << m_prog.GetState() << '/' << m_prog.GetStatus() << '/' << m_prog.IsBootloaderFound()
            << P::IsPromptSeen(m_prog) << P::DataReceived(m_prog) << P::IsQuietRx(m_prog) << P::IsTimeout(m_prog)
            << (P::GetTimeoutTicks(m_prog) > 0) << P::IsHexFileOpen(m_prog) << m_bGone << P::IsListening(m_prog) << '/'
            << m_prog.GetLinesSent() << '/' << m_nCommand << '/' << (m_nLinesAtLastOk >= 0) << '/'
            << PendingClass(Narrow(P::GetRxBuffer(m_prog)));
        return out.str();
    }

    // What of the pending text a later step can act on: a scan takes it whole
    // but for a ":" or an "O" at its end, and only the start of the
    // application looks at its first character and at "[SA]" anywhere.
    static char PendingClass(const std::string& strText)
    {
        if (strText.empty())
            return 'e';
        if (strText.find("[SA]") != std::string::npos)
            return 'a';
        if (strText.back() == ':')
            return ':';
        if (strText.back() == 'O')
            return 'O';
        return strText.front() == 'g' ? 'g' : 't';
    }

private:
    void Flag(const std::string& strFault)
    {
        if (m_strFault.empty())
            m_strFault = strFault;
    }

    // The board's bytes are in: the tick-paced engine looks at them in its
    // next step, the reply-driven one at once (the receive path wakes it).
    void Arrived() { Step(m_pClock != nullptr); }

    // One unit of time (bWake: reply-driven, a call at this moment).
    void Step(bool bWake = false)
    {
        const int eBefore = m_prog.GetState();
        const std::size_t nNotified = m_notifications.size();
        if (!m_pClock)
            m_prog.Step();
        else if (bWake)
            m_pClock->Wake();
        else
            m_pClock->Tick();
        const int eAfter = m_prog.GetState();
        const int nStatus = m_prog.GetStatus();
        if (!ProgIsState(eAfter) || nStatus < PROG_STATUS_IDLE || nStatus > PROG_STATUS_ERR_INV_STATE)
            Flag("state " + std::to_string(eAfter) + " status " + std::to_string(nStatus));
        if (eAfter == PROG_STATE_ERROR && eBefore != PROG_STATE_ERROR &&
            std::find(m_notifications.begin() + static_cast<long>(nNotified), m_notifications.end(),
                      PROG_NOTIFY_ERROR) == m_notifications.end())
            Flag("Error entered without its notification");
        if (!ProgHoldsFile(eAfter) && CProgrammerProbe::IsHexFileOpen(m_prog))
            Flag("the HEX file is open in state " + std::to_string(eAfter));
        // Once the application has started, a banner is the board come back by
        // itself, met as at start-up; before that it is a start that failed.
        const bool bApplStarted =
            std::find(m_notifications.begin() + static_cast<long>(m_nCommandNotified), m_notifications.end(),
                      PROG_NOTIFY_APPLICATION) != m_notifications.end();
        if (m_nCommand == PROG_CMD_START_APPL && !bApplStarted && nStatus == PROG_STATUS_BUSY &&
            (eAfter == PROG_STATE_WAIT_FOR_PROMPT || eAfter == PROG_STATE_WAIT_FOR_COMMAND))
            Flag("a start of the application left the status busy in state " + std::to_string(eAfter));
        const bool bDownload = m_nCommand == PROG_CMD_DOWNLOAD_FLASH || m_nCommand == PROG_CMD_DOWNLOAD_EEPROM;
        if (bDownload && nStatus == PROG_STATUS_READY && !m_bReadyChecked) {
            m_bReadyChecked = true;
            CheckReady();
        }
    }

    void CheckReady()
    {
        if (m_nLinesAtLastOk != LINE_COUNT)
            Flag("Ready after an OK that came with " + std::to_string(m_nLinesAtLastOk) + " lines sent");
        // Everything the engine wrote has arrived by now; after the last loader
        // command the wire must hold the file, every line once, in order.
        std::string strWire = m_board.Read(std::chrono::milliseconds(50));
        std::size_t nStart = 0;
        for (const char* pszCommand : {"fF", "eE"}) {
            const std::size_t nAt = strWire.rfind(pszCommand);
            if (nAt != std::string::npos)
                nStart = std::max(nStart, nAt + 2);
        }
        const std::string strAfter = strWire.substr(nStart);
        if (strAfter != LINES[0] + LINES[1] + LINES[2])
            Flag("Ready, but the board got \"" + EscapeWireText(Widen(strAfter)) + "\"");
    }

    std::string m_strFile;
    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    CPtyPair m_board;
    std::vector<int> m_notifications;  // the steps run on this thread
    CProgrammerHost m_host{m_gui, &m_log, [this](int type) { m_notifications.push_back(type); }};
    CProgrammer& m_prog = m_host.Programmer();
    std::unique_ptr<CEngineClock> m_pClock;  // reply-driven
    bool m_bOpened = false;
    bool m_bGone = false;
    int m_nCommand = 0;
    std::size_t m_nCommandNotified = 0;  // notifications given before the last command was taken
    int m_nLinesAtLastOk = -1;
    bool m_bReadyChecked = false;
    std::string m_strFault;
};

std::string PathText(const std::vector<int>& path)
{
    std::string strText;
    for (int nEvent : path)
        strText += std::string(strText.empty() ? "" : ", ") + Events()[static_cast<std::size_t>(nEvent)].name;
    return strText;
}

// Breadth first from a fresh engine; the events of Events(), the last one
// (a call for nothing) only where the engine runs reply-driven.
void Explore(bool bReplyDriven, int nDepth)
{
    const std::string strFile = ::testing::TempDir() + "qv_explore_" + std::to_string(getpid()) + ".hex";
    std::ofstream(strFile, std::ios::binary) << LINES[0] << LINES[1] << LINES[2];
    const std::size_t nEvents = Events().size() - (bReplyDriven ? 0 : 1);

    const auto started = std::chrono::steady_clock::now();
    std::set<std::string> visited;
    std::deque<std::vector<int>> frontier;
    long nTransitions = 0;
    int nFaults = 0;
    {
        CRun root(strFile, bReplyDriven);
        ASSERT_TRUE(root.Opened());
        visited.insert(root.Key());
    }
    frontier.push_back({});
    while (!frontier.empty()) {
        const std::vector<int> path = frontier.front();
        frontier.pop_front();
        if (static_cast<int>(path.size()) >= nDepth)
            continue;
        for (std::size_t e = 0; e < nEvents; ++e) {
            std::vector<int> next = path;
            next.push_back(static_cast<int>(e));
            // A board that has been unplugged sends nothing more.
            const bool bAfterHangup =
                std::find_if(path.begin(), path.end(), [](int n) { return Events()[n].eKind == HANGUP; }) != path.end();
            if (bAfterHangup && (Events()[e].eKind == BYTES || Events()[e].eKind == CHATTER || Events()[e].eKind == HANGUP))
                continue;
            CRun run(strFile, bReplyDriven);
            for (int nEvent : next) {
                run.Apply(Events()[static_cast<std::size_t>(nEvent)]);
                if (!run.Fault().empty())
                    break;
            }
            ++nTransitions;
            if (!run.Fault().empty()) {
                if (++nFaults <= 10)
                    ADD_FAILURE() << run.Fault() << "\n  after: " << PathText(next);
                continue;
            }
            if (visited.insert(run.Key()).second)
                frontier.push_back(next);
        }
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ explorer ] %s: %zu configurations, %ld transitions, depth %d, %d faults, %.1f s\n",
                bReplyDriven ? "reply-driven" : "tick-paced", visited.size(), nTransitions, nDepth, nFaults, dSeconds);
    std::remove(strFile.c_str());
    EXPECT_EQ(0, nFaults);
}

TEST(StateExplorer, EveryConfigurationReachesACommandAndNoReadyWithoutTheWholeFile)
{
    Explore(false, DEPTH);
}

TEST(StateExplorer, TheSameInTheReplyDrivenPace)
{
    Explore(true, DEPTH);
}

}  // namespace
