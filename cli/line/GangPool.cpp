#include "GangPool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include "BoardArgs.h"
#include "BoardRecord.h"
#include "CliCauses.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "GangRecords.h"
#include "GangView.h"
#include "PathResolve.h"
#include "PipeWait.h"
#include "RecordPause.h"

namespace {

constexpr int MAX_TURN_MS = 50;
constexpr auto STOP_GRACE = std::chrono::seconds(2);     // the interrupt's signal to SIGKILL
constexpr auto SILENT_GRACE = std::chrono::seconds(1);   // the same for a hung process
constexpr auto REAP_GRACE = std::chrono::seconds(1);     // SIGKILL to giving the process up
// Drains of a pipe whose writer has ended; a pipe holds 64 KB, one drain reads 128 KB.
constexpr int DRAINS_AT_END = 16;
// For the processes answered at the run's end to exit by themselves (they only return from main).
constexpr auto ANSWERED_EXIT_GRACE = std::chrono::seconds(1);
constexpr auto ANSWERED_EXIT_POLL = std::chrono::milliseconds(5);

}  // namespace

CGangPool::CGangPool(const CCliOptions& options, CCliEvents& events, CGangView& view, CGangRecords& records)
    : m_options(options),
      m_events(events),
      m_view(view),
      m_records(records),
      m_news(records, events, view),
      m_silentLimit(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(4 * options.m_dTimeoutSeconds + 10.0)))
{
}

CGangPool::~CGangPool()
{
    const auto tpEnd = std::chrono::steady_clock::now() + ANSWERED_EXIT_GRACE;
    for (const auto& pBoard : m_boards) {
        while (!pBoard->m_child.Reap() && pBoard->m_child.Running() && std::chrono::steady_clock::now() < tpEnd)
            std::this_thread::sleep_for(ANSWERED_EXIT_POLL);
    }
}

SGangBoard& CGangPool::Add(const std::string& strPort)
{
    auto pBoard = std::make_unique<SGangBoard>(static_cast<int>(m_boards.size()) + 1, strPort,
                                               static_cast<int>(m_options.m_steps.size()));
    SGangBoard& board = *pBoard;
    m_boards.push_back(std::move(pBoard));
    board.m_strDevice = ResolvedPath(strPort);
    board.m_tpStart = board.m_tpLastHeard = SGangBoard::Clock::now();
    if (m_records.On()) {
        board.m_strRecordId = NewRecordId();
        board.m_resultsMark = m_records.Mark();
    }
    std::string strError;
    const std::vector<std::string> args = BoardArgs(m_options, strPort, BoardLogFile(m_options.m_strLogFile, strPort),
                                                    m_records.BoardRecordFile(), board.m_strRecordId);
    if (!board.m_child.Start(args, m_records.On(), strError)) {
        board.m_bEnded = true;
        board.m_tpEnd = board.m_tpStart;
        board.m_state.NotStarted(strError);
        EndBoards({&board});
    }
    return board;
}

int CGangPool::Running() const
{
    return static_cast<int>(std::count_if(m_boards.begin(), m_boards.end(),
                                           [](const auto& pBoard) { return !pBoard->m_bEnded; }));
}

void CGangPool::StopAll(int nInterruptExit)
{
    if (m_bStopping)
        return;
    m_bStopping = true;
    m_nInterruptExit = nInterruptExit;
    const auto now = SGangBoard::Clock::now();
    for (const auto& pBoard : m_boards) {
        SGangBoard& board = *pBoard;
        if (board.m_bEnded)
            continue;
        board.m_eStop = EBoardStop::INTERRUPT;
        board.m_tpKill = now + STOP_GRACE;
        // The signal this process got, so that each board ends and records as it does.
        board.m_child.SignalGroup(InterruptSignal());
    }
}

void CGangPool::Turn(int nWaitMs, int nExtraFd, bool& bExtraReady)
{
    // What waits for a slow reader of this process's own output goes on its way.
    DrainOutput();
    bExtraReady = false;
    std::vector<int> fds;
    std::vector<std::size_t> owners;  // the board of each descriptor
    for (std::size_t i = 0; i < m_boards.size(); ++i) {
        for (int nFd : {m_boards[i]->m_child.OutFd(), m_boards[i]->m_child.ErrFd()}) {
            if (nFd >= 0) {
                fds.push_back(nFd);
                owners.push_back(i);
            }
        }
    }
    fds.push_back(nExtraFd);
    const int nNewsFd = m_news.Fd();
    fds.push_back(nNewsFd);
    std::vector<bool> fdReady;
    const int nReady = WaitForInput(fds, fdReady, std::clamp(nWaitMs, 0, MAX_TURN_MS));
    if (nReady < 0 && errno != EINTR)
        return;
    if (nNewsFd >= 0 && nReady > 0 && fdReady.back())
        m_news.Take();
    if (nExtraFd >= 0 && nReady > 0)
        bExtraReady = fdReady[fds.size() - 2];

    // A board whose pipes have something (or have closed) is read and looked
    // at; all of them once a turn's time, for a process that ended with its
    // pipes already closed. A turn for one board's line then costs nothing
    // for the others: with many boards, turns come often.
    std::vector<bool> ready(m_boards.size(), false);
    for (std::size_t n = 0; n < owners.size(); ++n)
        ready[owners[n]] = ready[owners[n]] || (nReady > 0 && fdReady[n]);
    const auto now = SGangBoard::Clock::now();
    const bool bSweep = now - m_tpLastSweep >= std::chrono::milliseconds(MAX_TURN_MS);
    if (bSweep)
        m_tpLastSweep = now;
    // The boards that end in one turn are recorded together (one write to the spool).
    std::vector<SGangBoard*> ended;
    for (std::size_t i = 0; i < m_boards.size(); ++i) {
        SGangBoard& board = *m_boards[i];
        if (board.m_bEnded) {
            // A process answered after its record exits by itself: reaped here, never waited for.
            if (bSweep)
                board.m_child.Reap();
            continue;
        }
        if (!bSweep && !ready[i]) {
            if (WatchStops(board))
                ended.push_back(&board);
            continue;
        }
        // Reading a pipe that has nothing costs one EAGAIN.
        ReadBoard(board);
        const bool bReaped = !board.m_state.AwaitsRecord() && board.m_child.Reap();
        if (bReaped) {
            for (int n = 0; n < DRAINS_AT_END && (board.m_child.OutFd() >= 0 || board.m_child.ErrFd() >= 0); ++n)
                ReadBoard(board);
        }
        if (bReaped || board.m_state.AwaitsRecord()) {
            // A process that said it awaits its record has said all: its end is the one it said.
            const bool bAwaits = board.m_state.AwaitsRecord();
            if (bAwaits)
                board.m_child.CloseOutput();
            board.m_bEnded = true;
            board.m_tpEnd = SGangBoard::Clock::now();
            board.m_state.Conclude(bAwaits ? board.m_state.AwaitedEnd() : board.m_child.End(), board.m_eStop,
                                   m_nInterruptExit, board.m_dSilentSeconds, board.m_child.ErrTail());
            ended.push_back(&board);
            continue;
        }
        if (WatchStops(board))
            ended.push_back(&board);
    }
    EndBoards(ended);
}

bool CGangPool::WatchStops(SGangBoard& board)
{
    const auto now = SGangBoard::Clock::now();
    if (board.m_eStop == EBoardStop::NONE && now - board.m_tpLastHeard >= m_silentLimit) {
        board.m_eStop = EBoardStop::SILENT;
        board.m_dSilentSeconds = std::chrono::duration<double>(now - board.m_tpLastHeard).count();
        board.m_tpKill = now + SILENT_GRACE;
        board.m_child.SignalGroup(CHILD_SIGTERM);
        return false;
    }
    if (board.m_eStop == EBoardStop::NONE || now < board.m_tpKill)
        return false;
    if (!board.m_bKilled) {
        board.m_bKilled = true;
        board.m_tpKill = now + REAP_GRACE;
        board.m_child.SignalGroup(CHILD_SIGKILL);
        return false;
    }
    // Not reaped a second after SIGKILL: hanging in the kernel (a device that
    // does not let go). The board is given up; its process is the kernel's now.
    board.m_bEnded = true;
    board.m_tpEnd = now;
    board.m_state.Conclude(board.m_child.End(), board.m_eStop, m_nInterruptExit, board.m_dSilentSeconds,
                           board.m_child.ErrTail());
    return true;
}

void CGangPool::ReadBoard(SGangBoard& board)
{
    std::vector<std::string> lines;
    int nCut = 0;
    board.m_child.ReadOut(lines, nCut);
    board.m_child.ReadErr();
    for (int n = 0; n < nCut; ++n)
        board.m_state.OnCutLine();
    if (!lines.empty() || nCut > 0)
        board.m_tpLastHeard = SGangBoard::Clock::now();
    for (const std::string& strLine : lines) {
        CJsonLine event;
        if (!board.m_state.OnLine(strLine, event))
            continue;
        Forward(board, event);
        m_view.OnEvent(board, event);
    }
}

// The board's event on the parent's standard output: its port and number
// after "t" and "step"; "t" is the parent's. Its session and result do not
// go on: the "board" event at its end stands for them, so that the parent's
// own session and result stay the first and the last line.
void CGangPool::Forward(const SGangBoard& board, const CJsonLine& event)
{
    if (!m_events.IsOn())
        return;
    const std::string strEvent = event.Text("event");
    if (strEvent == "session" || strEvent == "result" || strEvent == AWAITS_RECORD_EVENT)
        return;
    CJsonObject out;
    out.Str("event", strEvent).Seconds("t", m_events.Seconds());
    if (event.Has("step"))
        out.Json("step", event.Json("step"));
    out.Str("port", board.m_strPort).Int("board", board.m_nIndex);
    for (const std::string& strKey : event.Keys()) {
        if (strKey != "event" && strKey != "t" && strKey != "step" && strKey != "port" && strKey != "board")
            out.Json(strKey, event.Json(strKey));
    }
    m_events.Emit(out);
}

void CGangPool::EndBoards(const std::vector<SGangBoard*>& boards)
{
    if (boards.empty())
        return;
    // The records first, so that each board's event can say whether its record was kept;
    // then each board's process is told (a process that awaits it exits then).
    PauseForRecordTest(ERecordPause::BEFORE_WRITE);
    const std::vector<std::string> notRecorded =
        m_records.Write(std::vector<const SGangBoard*>(boards.begin(), boards.end()));
    PauseForRecordTest(ERecordPause::BEFORE_ANSWER);
    for (std::size_t n = 0; n < boards.size(); ++n)
        boards[n]->m_child.Acknowledge(notRecorded[n].empty() ? CBoardChild::RECORD_WRITTEN : CBoardChild::RECORD_FAILED);
    for (std::size_t n = 0; n < boards.size(); ++n) {
        const SGangBoard& board = *boards[n];
        const CBoardState& state = board.m_state;
        if (m_events.IsOn()) {
            CJsonObject event = m_events.Begin("board");
            event.Str("port", board.m_strPort).Int("board", board.m_nIndex).Str("device", board.m_strDevice);
            event.Str("status", state.ResultName()).Int("exit", state.Exit()).Str("cause", state.Cause());
            event.Str("message", state.Message()).Int("last_step", state.Step());
            event.Int("lines_sent", state.LinesSent()).Int("lines_total", state.LinesTotal());
            event.Seconds("duration", board.Seconds()).Bytes("version", state.Version());
            if (m_records.On())
                event.Bool("recorded", notRecorded[n].empty());
            m_events.Emit(event);
        }
        m_view.OnEnd(board);
        if (!notRecorded[n].empty())
            m_view.Message("quorvane-cli: " + notRecorded[n]);
    }
}
