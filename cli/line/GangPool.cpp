#include "GangPool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "BoardArgs.h"
#include "CliCauses.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "GangRecords.h"
#include "GangView.h"
#include "PathResolve.h"
#include "PipeWait.h"

namespace {

constexpr int MAX_TURN_MS = 50;
constexpr auto STOP_GRACE = std::chrono::seconds(2);     // SIGTERM to SIGKILL, on an interrupt
constexpr auto SILENT_GRACE = std::chrono::seconds(1);   // the same for a hung process
constexpr auto REAP_GRACE = std::chrono::seconds(1);     // SIGKILL to giving the process up
// Drains of a pipe whose writer has ended; a pipe holds 64 KB, one drain reads 128 KB.
constexpr int DRAINS_AT_END = 16;

}  // namespace

CGangPool::CGangPool(const CCliOptions& options, CCliEvents& events, CGangView& view, CGangRecords& records)
    : m_options(options),
      m_events(events),
      m_view(view),
      m_records(records),
      m_silentLimit(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(4 * options.m_dTimeoutSeconds + 10.0)))
{
}

SGangBoard& CGangPool::Add(const std::string& strPort)
{
    auto pBoard = std::make_unique<SGangBoard>(static_cast<int>(m_boards.size()) + 1, strPort,
                                               static_cast<int>(m_options.m_steps.size()));
    SGangBoard& board = *pBoard;
    m_boards.push_back(std::move(pBoard));
    board.m_strDevice = ResolvedPath(strPort);
    board.m_tpStart = board.m_tpLastHeard = SGangBoard::Clock::now();
    std::string strError;
    const std::vector<std::string> args =
        BoardArgs(m_options, strPort, BoardLogFile(m_options.m_strLogFile, strPort));
    if (!board.m_child.Start(args, strError)) {
        board.m_bEnded = true;
        board.m_tpEnd = board.m_tpStart;
        board.m_state.NotStarted(strError);
        EndBoard(board);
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
        board.m_child.SignalGroup(CHILD_SIGTERM);
    }
}

void CGangPool::Turn(int nWaitMs, int nExtraFd, bool& bExtraReady)
{
    // What waits for a slow reader of this process's own output goes on its way.
    DrainOutput();
    bExtraReady = false;
    std::vector<int> fds;
    for (const auto& pBoard : m_boards) {
        for (int nFd : {pBoard->m_child.OutFd(), pBoard->m_child.ErrFd()}) {
            if (nFd >= 0)
                fds.push_back(nFd);
        }
    }
    fds.push_back(nExtraFd);
    std::vector<bool> ready;
    const int nReady = WaitForInput(fds, ready, std::clamp(nWaitMs, 0, MAX_TURN_MS));
    if (nReady < 0 && errno != EINTR)
        return;
    if (nExtraFd >= 0 && nReady > 0)
        bExtraReady = ready.back();

    // Reading a pipe that has nothing costs one EAGAIN; every board is read each turn.
    for (const auto& pBoard : m_boards) {
        SGangBoard& board = *pBoard;
        if (board.m_bEnded)
            continue;
        ReadBoard(board);
        if (board.m_child.Reap()) {
            for (int n = 0; n < DRAINS_AT_END && (board.m_child.OutFd() >= 0 || board.m_child.ErrFd() >= 0); ++n)
                ReadBoard(board);
            board.m_bEnded = true;
            board.m_tpEnd = SGangBoard::Clock::now();
            board.m_state.Conclude(board.m_child.End(), board.m_eStop, m_nInterruptExit, board.m_dSilentSeconds,
                                   board.m_child.ErrTail());
            EndBoard(board);
            continue;
        }
        WatchStops(board);
    }
}

void CGangPool::WatchStops(SGangBoard& board)
{
    const auto now = SGangBoard::Clock::now();
    if (board.m_eStop == EBoardStop::NONE && now - board.m_tpLastHeard >= m_silentLimit) {
        board.m_eStop = EBoardStop::SILENT;
        board.m_dSilentSeconds = std::chrono::duration<double>(now - board.m_tpLastHeard).count();
        board.m_tpKill = now + SILENT_GRACE;
        board.m_child.SignalGroup(CHILD_SIGTERM);
        return;
    }
    if (board.m_eStop == EBoardStop::NONE || now < board.m_tpKill)
        return;
    if (!board.m_bKilled) {
        board.m_bKilled = true;
        board.m_tpKill = now + REAP_GRACE;
        board.m_child.SignalGroup(CHILD_SIGKILL);
        return;
    }
    // Not reaped a second after SIGKILL: hanging in the kernel (a device that
    // does not let go). The board is given up; its process is the kernel's now.
    board.m_bEnded = true;
    board.m_tpEnd = now;
    board.m_state.Conclude(board.m_child.End(), board.m_eStop, m_nInterruptExit, board.m_dSilentSeconds,
                           board.m_child.ErrTail());
    EndBoard(board);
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
    if (strEvent == "session" || strEvent == "result")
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

void CGangPool::EndBoard(SGangBoard& board)
{
    const CBoardState& state = board.m_state;
    // The record first, so that the board's event can say whether it was kept.
    std::string strError;
    const bool bRecorded = m_records.Write(board, strError);
    if (m_events.IsOn()) {
        CJsonObject event = m_events.Begin("board");
        event.Str("port", board.m_strPort).Int("board", board.m_nIndex).Str("device", board.m_strDevice);
        event.Str("status", state.ResultName()).Int("exit", state.Exit()).Str("cause", state.Cause());
        event.Str("message", state.Message()).Int("last_step", state.Step());
        event.Int("lines_sent", state.LinesSent()).Int("lines_total", state.LinesTotal());
        event.Seconds("duration", board.Seconds()).Bytes("version", state.Version());
        if (m_records.On())
            event.Bool("recorded", bRecorded);
        m_events.Emit(event);
    }
    m_view.OnEnd(board);
    if (!bRecorded)
        m_view.Message("quorvane-cli: " + strError);
}
