#include "GangView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "BoardState.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "GangPool.h"

namespace {

constexpr double REDRAW_SECONDS = 0.1;
constexpr int BAR_CELLS = 20;
constexpr int MAX_PORT_WIDTH = 48;
constexpr int MIN_PORT_WIDTH = 12;

// Only differences between two of these values mean anything; the starting point is the clock's
// own.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int TerminalRows()
{
    struct winsize ws {};
    // Falls back to 24 rows when standard error is no terminal or the terminal reports 0.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
        return ws.ws_row;
    return 24;
}

std::string Seconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f s", dSeconds);
    return szText;
}

// A port name that does not fit loses its directory, then its start: its
// end tells boards apart (~A10KXYZ1-if00-port0).
std::string FitPort(const std::string& strPort, int nWidth)
{
    std::string strShown = CGangView::Shown(strPort);
    if (static_cast<int>(strShown.size()) > nWidth && strShown.find('/') != std::string::npos)
        strShown = strShown.substr(strShown.find_last_of('/') + 1);
    if (static_cast<int>(strShown.size()) > nWidth && nWidth > 1)
        strShown = "~" + strShown.substr(strShown.size() - static_cast<std::size_t>(nWidth - 1));
    if (static_cast<int>(strShown.size()) < nWidth)
        strShown += std::string(static_cast<std::size_t>(nWidth) - strShown.size(), ' ');
    return strShown;
}

// Step 0 means that no step has begun yet. Otherwise the text is the step, the number of steps and
// the command, such as "2/3" and its name.
std::string StepText(const CBoardState& state)
{
    if (state.Step() == 0)
        return "starting";
    return std::to_string(state.Step()) + "/" + std::to_string(state.Steps()) + " " + state.Command();
}

std::string ResultText(const SGangBoard& board)
{
    const CBoardState& state = board.m_state;
    switch (state.Result()) {
    // A board that was told to stop still counts as running until its process is gone, and shows
    // "stopping" in between.
    case EBoardResult::RUNNING: return board.m_eStop == EBoardStop::NONE ? "running" : "stopping";
    case EBoardResult::PASSED: return "passed " + Seconds(board.Seconds());
    case EBoardResult::FAILED: return "FAILED " + state.Cause();
    case EBoardResult::INTERRUPTED: return "interrupted";
    }
    return "?";
}

// Only ever lengthens: a text already wider than the column is left whole and pushes the rest to
// the right.
std::string Padded(std::string strText, std::size_t nWidth)
{
    if (strText.size() < nWidth)
        strText.append(nWidth - strText.size(), ' ');
    return strText;
}

}  // namespace

CGangView::CGangView(const CCliOptions& options, bool bEveryStep)
    : m_bEveryStep(bEveryStep), m_nUnit(options.m_nUnit)
{
    // Quiet wins over everything else. Live rows need a terminal on standard error, the AUTO form
    // and no JSON; what remains gets plain lines.
    if (options.m_bQuiet)
        m_eForm = EGangView::QUIET;
    else if (!options.m_bJson && options.m_eProgress == EProgressForm::AUTO && isatty(STDERR_FILENO))
        m_eForm = EGangView::LIVE;
    else
        m_eForm = EGangView::LINES;
}

// Replaces bytes one for one, so the length stays the same and columns still line up. A newline or
// an escape sequence in a name or message would otherwise move the cursor and upset the row count.
std::string CGangView::Shown(const std::string& strText)
{
    std::string strOut = strText;
    for (char& c : strOut) {
        // Where char is signed, the bytes of UTF-8 text are negative and would all fall below
        // 0x20; unsigned, they pass unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return strOut;
}

void CGangView::Line(const std::string& strLine)
{
    WriteMessage(strLine + "\n");
}

void CGangView::OnEvent(const SGangBoard& board, const CJsonLine& event)
{
    m_bDirty = true;
    if (m_eForm != EGangView::LINES || !m_bEveryStep)
        return;
    const std::string strEvent = event.Text("event");
    const std::string strPort = Shown(board.m_strPort) + ": ";
    const CBoardState& state = board.m_state;
    if (strEvent == "start") {
        const std::string strFile = event.Text("file");
        Line(strPort + StepText(state) + (strFile.empty() ? "" : " " + Shown(strFile)));
    } else if (strEvent == "version") {
        // The version is kept as Latin-1 bytes and is converted before it is shown.
        Line(strPort + "version " + Shown(Utf8FromLatin1(state.Version())));
    } else if (strEvent == "end" && event.Int("exit") == 0 && event.Has("lines_sent")) {
        Line(strPort + StepText(state) + " ok, " + std::to_string(state.LinesSent()) + "/" +
             std::to_string(state.LinesTotal()) + " lines in " + Seconds(event.Number("elapsed")));
    }
}

void CGangView::OnEnd(const SGangBoard& board)
{
    m_bDirty = true;
    // The live row itself shows the outcome, and EndGangRun prints the failure messages after the
    // rows are closed.
    if (m_eForm == EGangView::LIVE)
        return;
    const CBoardState& state = board.m_state;
    const std::string strPort = Shown(board.m_strPort) + ": ";
    if (state.Result() == EBoardResult::PASSED) {
        // In the quiet form a pass is silent, while a failure below is still printed.
        if (m_eForm == EGangView::LINES)
            Line(strPort + "passed in " + Seconds(board.Seconds()));
        return;
    }
    Line(strPort + state.ResultName() + " (exit " + std::to_string(state.Exit()) + ", " + state.Cause() +
         "): " + Shown(state.Message()));
}

void CGangView::Message(const std::string& strLine)
{
    // The rows are taken away, the message is printed where they began, and the dirty mark makes a
    // later Draw put them back below it.
    if (m_eForm == EGangView::LIVE) {
        Erase();
        m_bDirty = true;
    }
    Line(Shown(strLine));
}

void CGangView::SetHeader(const std::string& strHeader)
{
    if (strHeader != m_strHeader)
        m_bDirty = true;
    m_strHeader = strHeader;
}

void CGangView::Erase()
{
    if (m_nDrawn > 0)
        WriteMessage("\r\033[" + std::to_string(m_nDrawn) + "A\033[J");
    m_nDrawn = 0;
}

std::string CGangView::FormatRow(const SGangBoard& board, int nUnit, int nPortWidth, int nWidth)
{
    const CBoardState& state = board.m_state;
    const int nRoom = std::max(nWidth - 1, 0);
    const std::string strUnit = "  u" + std::to_string(nUnit);
    const std::string strStep = Padded(StepText(state), 14);
    const std::string strResult = ResultText(board);
    const int nPercent = std::clamp(state.Percent(), 0, 100);
    char szPercent[16];
    std::snprintf(szPercent, sizeof szPercent, "%3d %%", nPercent);
    char szRate[32];
    std::snprintf(szRate, sizeof szRate, "%5.0f lines/s", state.LinesPerSecond());
    const int nFilled = BAR_CELLS * nPercent / 100;
    const std::string strBar = "[" + std::string(static_cast<std::size_t>(nFilled), '#') +
                               std::string(static_cast<std::size_t>(BAR_CELLS - nFilled), '.') + "]";
    // After the port, from the fullest to the barest: what does not fit goes
    // first; the port gives up room down to MIN_PORT_WIDTH before a figure goes.
    const std::string tails[] = {
        strUnit + "  " + strStep + " " + strBar + " " + szPercent + "  " + szRate + "  " + strResult,
        strUnit + "  " + strStep + " " + szPercent + "  " + szRate + "  " + strResult,
        strUnit + "  " + strStep + " " + szPercent + "  " + strResult,
        std::string(" ") + szPercent + " " + strResult,
    };
    for (const std::string& strTail : tails) {
        const int nPortRoom = std::min(nPortWidth, nRoom - static_cast<int>(strTail.size()));
        if (nPortRoom >= std::min(nPortWidth, MIN_PORT_WIDTH))
            return FitPort(board.m_strPort, nPortRoom) + strTail;
    }
    return (FitPort(board.m_strPort, MIN_PORT_WIDTH) + tails[3]).substr(0, static_cast<std::size_t>(nRoom));
}

void CGangView::Draw(const GangBoards& boards, bool bForce)
{
    if (m_eForm != EGangView::LIVE)
        return;
    const double dNow = Now();
    const int nWidth = CCliProgress::TerminalWidth(stderr);
    if (!bForce && nWidth == m_nLastWidth && (!m_bDirty || dNow - m_dLastDraw < REDRAW_SECONDS))
        return;
    // A board's line goes once the board has ended and its device has gone (station mode).
    std::vector<const SGangBoard*> shown;
    std::size_t nPortWidth = 4;
    for (const auto& pBoard : boards) {
        if (pBoard->m_bEnded && pBoard->m_bUnplugged)
            continue;
        shown.push_back(pBoard.get());
        nPortWidth = std::max(nPortWidth, Shown(pBoard->m_strPort).size());
    }
    nPortWidth = std::min<std::size_t>(nPortWidth, MAX_PORT_WIDTH);
    std::vector<std::string> lines;
    if (!m_strHeader.empty())
        lines.push_back(Shown(m_strHeader).substr(0, static_cast<std::size_t>(std::max(nWidth - 1, 0))));
    // Lines that scroll off the top cannot be drawn over: as many as there are rows.
    const std::size_t nRows = static_cast<std::size_t>(std::max(TerminalRows() - 1, 2)) - lines.size();
    const std::size_t nHidden = shown.size() > nRows ? shown.size() - nRows + 1 : 0;
    for (std::size_t n = nHidden; n < shown.size(); ++n)
        lines.push_back(FormatRow(*shown[n], m_nUnit, static_cast<int>(nPortWidth), nWidth));
    if (nHidden > 0)
        lines.insert(lines.begin() + (m_strHeader.empty() ? 0 : 1),
                     ("(" + std::to_string(nHidden) + " boards above)").substr(0, static_cast<std::size_t>(std::max(nWidth - 1, 0))));

    std::string strText;
    if (m_nDrawn > 0)
        strText += "\r\033[" + std::to_string(m_nDrawn) + "A";
    for (const std::string& strLine : lines)
        strText += "\r" + strLine + "\033[K\n";
    strText += "\033[J";
    WriteMessage(strText);
    m_nDrawn = static_cast<int>(lines.size());
    m_bDirty = false;
    m_dLastDraw = dNow;
    m_nLastWidth = nWidth;
}

// The forced draw shows the final results whatever the rate limit says. With the count at 0
// nothing later moves back up, so the rows stay on the screen.
void CGangView::Close(const GangBoards& boards)
{
    Draw(boards, true);
    m_nDrawn = 0;
}

std::string CGangView::SummaryTable(const GangBoards& boards)
{
    // The heading is a row like the others, so it takes part in the widths, and rows[0] exists
    // even when no board has ended.
    std::vector<std::vector<std::string>> rows = {{"board", "port", "result", "cause", "lines", "time", "version"}};
    for (const auto& pBoard : boards) {
        const SGangBoard& board = *pBoard;
        if (!board.m_bEnded)
            continue;
        const CBoardState& state = board.m_state;
        rows.push_back({std::to_string(board.m_nIndex), Shown(board.m_strPort), state.ResultName(), state.Cause(),
                        std::to_string(state.LinesSent()) + "/" + std::to_string(state.LinesTotal()),
                        Seconds(board.Seconds()), Shown(Utf8FromLatin1(state.Version()))});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (std::size_t n = 0; n < row.size(); ++n)
            widths[n] = std::max(widths[n], row[n].size());
    }
    std::string strTable;
    for (const auto& row : rows) {
        std::string strLine;
        for (std::size_t n = 0; n < row.size(); ++n)
            strLine += n + 1 < row.size() ? Padded(row[n], widths[n] + 2) : row[n];
        // A board without a version has an empty last column, which would leave the padding of the
        // one before it at the end of the line.
        while (!strLine.empty() && strLine.back() == ' ')
            strLine.pop_back();
        strTable += strLine + "\n";
    }
    return strTable;
}
