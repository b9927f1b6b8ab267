/*
 * Turns the boards' states into text: lines for single events, a block of rows redrawn in place on
 * a terminal, and the closing summary table. Events mark the block dirty; Draw decides whether it
 * is time, lets Place give each board a row, has FormatRows lay the rows out and writes the block
 * in one piece. m_nDrawn ties the drawing together: it counts the block's lines above the cursor,
 * so a message in between has to call Erase first. The rows are plain pointers into the caller's
 * board list, so the boards must stay alive as long as the view draws.
 */
#include "GangView.h"


#include <algorithm>
#include <chrono>
#include <cstdio>

#include "BoardNames.h"
#include "BoardState.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "GangBoard.h"
#include "ResultsSummary.h"
#include "ShownText.h"
#include "Terminal.h"

namespace {

constexpr double REDRAW_SECONDS = 0.1;
constexpr int BAR_CELLS = 20;
constexpr int MAX_PORT_WIDTH = 48;
// A form with more columns is given up once the port would get less than this, unless the longest
// port name is shorter still.
constexpr int MIN_PORT_WIDTH = 12;

// Seconds on the steady clock: only differences count, and a change of the system time cannot hold
// up a redraw.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Falls back to 24 rows when the terminal does not tell its height.
int ScreenRows()
{
    const int nRows = TerminalRows(2);
    return nRows > 0 ? nRows : 24;
}

std::string Seconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f s", dSeconds);
    return szText;
}

std::string StepText(const CBoardState& state)
{
    if (state.Step() == 0)
        return "starting";
    return std::to_string(state.Step()) + "/" + std::to_string(state.Steps()) + " " + state.Command();
}

// A board asked to stop stays RUNNING until its process ends, so m_eStop tells "stopping" from
// "running".
std::string ResultText(const SGangBoard& board)
{
    const CBoardState& state = board.m_state;
    switch (state.Result()) {
    case EBoardResult::RUNNING: return board.m_eStop == EBoardStop::NONE ? "running" : "stopping";
    case EBoardResult::PASSED: return "passed " + Seconds(board.Seconds());
    case EBoardResult::FAILED: return "FAILED " + state.Cause();
    case EBoardResult::INTERRUPTED: return "interrupted";
    }
    return "?";
}

// To nWidth characters.
std::string Padded(std::string strText, std::size_t nWidth)
{
    // Counts characters, not bytes, so that a name with accents lines up with the others. Longer
    // text comes back uncut.
    const std::size_t nChars = static_cast<std::size_t>(Utf8Length(strText));
    if (nChars < nWidth)
        strText.append(nWidth - nChars, ' ');
    return strText;
}

}  // namespace

CGangView::CGangView(const CCliOptions& options, bool bEveryStep)
    : m_bEveryStep(bEveryStep), m_nUnit(options.m_nUnit)
{
    // --quiet wins over everything, even on a terminal. LIVE needs all the other conditions at
    // once, since cursor movements would spoil a log or a JSON stream.
    if (options.m_bQuiet)
        m_eForm = EGangView::QUIET;
    else if (!options.m_bJson && options.m_eProgress == EProgressForm::AUTO && IsTerminal(2))
        m_eForm = EGangView::LIVE;
    else
        m_eForm = EGangView::LINES;
}

std::string CGangView::Shown(const std::string& strText)
{
    return ShownText(strText);
}

void CGangView::Line(const std::string& strLine)
{
    WriteMessage(strLine + "\n");
}

// The step and command are read from board.m_state, not from the event, so the state must have
// taken in the event before this call. A failed "end" prints nothing here, as OnEnd gives the
// reason; nor does the "end" of a command that reports no lines_sent.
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
        Line(strPort + "version " + Shown(Utf8FromLatin1(state.Version())));
    } else if (strEvent == "end" && event.Int("exit") == 0 && event.Has("lines_sent")) {
        Line(strPort + StepText(state) + " ok, " + std::to_string(state.LinesSent()) + "/" +
             std::to_string(state.LinesTotal()) + " lines in " + Seconds(event.Number("elapsed")));
    }
}

// In LIVE form the board's row shows the result at the next Draw. Otherwise a failed or
// interrupted board is told even with --quiet, a passed one only in LINES form.
void CGangView::OnEnd(const SGangBoard& board)
{
    m_bDirty = true;
    if (m_eForm == EGangView::LIVE)
        return;
    const CBoardState& state = board.m_state;
    const std::string strPort = Shown(board.m_strPort) + ": ";
    if (state.Result() == EBoardResult::PASSED) {
        if (m_eForm == EGangView::LINES)
            Line(strPort + "passed in " + Seconds(board.Seconds()));
        return;
    }
    Line(strPort + state.ResultName() + " (exit " + std::to_string(state.Exit()) + ", " + state.Cause() +
         "): " + Shown(state.Message()));
}

void CGangView::Message(const std::string& strLine)
{
    // The block is wiped first and the message takes its place; the next Draw then puts the boards
    // below it. Without the dirty mark they could stay away until another event.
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

// Relies on the cursor standing at the start of the line below the block, where Draw leaves it.
// Goes up m_nDrawn lines and clears to the end of the screen; a second call does nothing.
void CGangView::Erase()
{
    if (m_nDrawn > 0)
        WriteMessage("\r\033[" + std::to_string(m_nDrawn) + "A\033[J");
    m_nDrawn = 0;
}

// Works in three passes: format each board's cells and measure the columns, choose the fullest
// form that fits the longest line, then join the ports and cells. The form is chosen for all rows
// together, so one long failure cause can take the bar from every board.
std::vector<std::string> CGangView::FormatRows(const std::vector<const SGangBoard*>& rows, int nUnit, int nWidth)
{
    const int nRoom = std::max(nWidth - 1, 0);
    struct SCells {
        std::string strStep, strBar, strPercent, strRate, strResult;
    };
    std::vector<std::string> names;
    std::vector<SCells> cells;
    int nPortWidth = 4;
    std::size_t nStepWidth = 0;
    std::size_t nResultWidth = 0;
    for (const SGangBoard* pBoard : rows) {
        const CBoardState& state = pBoard->m_state;
        names.push_back(Shown(pBoard->m_strPort));
        nPortWidth = std::max(nPortWidth, Utf8Length(names.back()));
        SCells row;
        row.strStep = StepText(state);
        // Keeps both repeat counts of the bar from going negative, which as std::size_t would be
        // enormous.
        const int nPercent = std::clamp(state.Percent(), 0, 100);
        char szText[32];
        std::snprintf(szText, sizeof szText, "%3d %%", nPercent);
        row.strPercent = szText;
        std::snprintf(szText, sizeof szText, "%5.0f lines/s", state.LinesPerSecond());
        row.strRate = szText;
        // Rounds down, so the bar is full only at 100 %: 47 % gives 20 * 47 / 100 = 9 cells.
        const int nFilled = BAR_CELLS * nPercent / 100;
        row.strBar = "[" + std::string(static_cast<std::size_t>(nFilled), '#') +
                     std::string(static_cast<std::size_t>(BAR_CELLS - nFilled), '.') + "]";
        row.strResult = Shown(ResultText(*pBoard));
        nStepWidth = std::max(nStepWidth, row.strStep.size());
        nResultWidth = std::max(nResultWidth, row.strResult.size());
        cells.push_back(row);
    }
    nPortWidth = std::min(nPortWidth, MAX_PORT_WIDTH);
    const std::string strUnit = "  u" + std::to_string(nUnit);
    // After the port, from the fullest to the barest, the same for every line
    // so that the columns stand one below the other, whatever a board's result:
    // what does not fit goes first; the port gives up room down to
    // MIN_PORT_WIDTH before a column goes.
    const auto tail = [&](int nForm, const SCells& row) {
        const std::string strStep = Padded(row.strStep, nStepWidth);
        const std::string strResult = Padded(row.strResult, nResultWidth);
        switch (nForm) {
        case 0: return strUnit + "  " + strStep + " " + row.strBar + " " + row.strPercent + "  " + row.strRate + "  " + strResult;
        case 1: return strUnit + "  " + strStep + " " + row.strPercent + "  " + row.strRate + "  " + strResult;
        case 2: return strUnit + "  " + strStep + " " + row.strPercent + "  " + strResult;
        default: return " " + row.strPercent + " " + strResult;
        }
    };
    constexpr int FORMS = 4;
    int nForm = FORMS - 1;
    int nPortRoom = -1;
    // Stops at the first form that fits. Example: 80 columns leave nRoom 79; with unit "u1", a
    // step of 9 characters and the result "running", form 0 takes 68, leaving 11 for a port of 12,
    // which is too little. Form 1 drops the bar and its space, takes 45, and the port gets its
    // full 12.
    for (int n = 0; n < FORMS && nPortRoom < 0; ++n) {
        std::size_t nTail = 0;
        for (const SCells& row : cells)
            nTail = std::max(nTail, tail(n, row).size());
        const int nLeft = std::min(nPortWidth, nRoom - static_cast<int>(nTail));
        // The barest form: the port gives up room down to what tells the boards apart.
        const int nLeast = n + 1 < FORMS ? std::min(nPortWidth, MIN_PORT_WIDTH) : BoardNamesWidth(names);
        if (nLeft >= nLeast) {
            nForm = n;
            nPortRoom = nLeft;
        }
    }
    // Not even the barest form fits: the names keep the width that tells them apart, and
    // Utf8Prefix below cuts the line's end instead.
    if (nPortRoom < 0)
        nPortRoom = BoardNamesWidth(names);
    const std::vector<std::string> fitted = FitBoardNames(names, nPortRoom);
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        // Requires fitted names of at most nPortRoom characters; a longer one would make the
        // padding count wrap around.
        std::string strLine = fitted[n] + std::string(static_cast<std::size_t>(nPortRoom - Utf8Length(fitted[n])), ' ') +
                              tail(nForm, cells[n]);
        while (!strLine.empty() && strLine.back() == ' ')
            strLine.pop_back();
        lines.push_back(Utf8Prefix(strLine, nRoom));
    }
    return lines;
}

// Keeps boards on their lines from one drawing to the next. m_nPlaced remembers how far the list
// has been handled, so boards may only be added at its end; removing or reordering entries would
// skip some or place them twice.
void CGangView::Place(const GangBoards& boards)
{
    // A board that passed gives its line up once it is pulled out; one that
    // did not keeps it, with its cause, until a new board takes its place.
    const auto gone = [](const SGangBoard* pBoard) {
        return pBoard->m_bEnded && pBoard->m_bUnplugged && pBoard->m_state.Result() == EBoardResult::PASSED;
    };
    const auto vacant = [](const SGangBoard* pBoard) { return pBoard->m_bEnded && pBoard->m_bUnplugged; };
    // Passed boards must go before new ones are placed; otherwise a new board could take over such
    // a line instead of one being closed up.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), gone), m_rows.end());
    for (; m_nPlaced < boards.size(); ++m_nPlaced) {
        const SGangBoard* pBoard = boards[m_nPlaced].get();
        if (gone(pBoard))
            continue;
        // A new board takes the topmost line whose board has ended and been pulled out, and goes
        // to the bottom if there is none.
        const auto itPlace = std::find_if(m_rows.begin(), m_rows.end(), vacant);
        if (itPlace != m_rows.end())
            *itPlace = pBoard;
        else
            m_rows.push_back(pBoard);
    }
}

void CGangView::Draw(const GangBoards& boards, bool bForce)
{
    if (m_eForm != EGangView::LIVE)
        return;
    const double dNow = Now();
    const int nWidth = CCliProgress::TerminalWidth(stderr);
    // A changed width redraws at once, even with nothing new, because the old lines may have been
    // wrapped or cut for the wrong width.
    if (!bForce && nWidth == m_nLastWidth && (!m_bDirty || dNow - m_dLastDraw < REDRAW_SECONDS))
        return;
    Place(boards);
    const std::size_t nRoom = static_cast<std::size_t>(std::max(nWidth - 1, 0));
    std::vector<std::string> lines;
    if (!m_strHeader.empty())
        lines.push_back(Utf8Prefix(Shown(m_strHeader), static_cast<int>(nRoom)));
    // Lines that scroll off the top cannot be drawn over: as many as there are rows.
    const std::size_t nRows = static_cast<std::size_t>(std::max(ScreenRows() - 1, 2)) - lines.size();
    // When boards are hidden, one more gives way to the line that counts them. With 24 rows and a
    // header, nRows is 22; 30 boards hide 9 and show 21, which with header and count makes 23
    // lines and leaves the last row to the cursor.
    const std::size_t nHidden = m_rows.size() > nRows ? m_rows.size() - nRows + 1 : 0;
    const std::vector<const SGangBoard*> shown(m_rows.begin() + static_cast<std::ptrdiff_t>(nHidden), m_rows.end());
    for (const std::string& strRow : FormatRows(shown, m_nUnit, nWidth))
        lines.push_back(strRow);
    if (nHidden > 0)
        lines.insert(lines.begin() + (m_strHeader.empty() ? 0 : 1),
                     ("(" + std::to_string(nHidden) + " boards above)").substr(0, nRoom));
    std::string strText;
    if (m_nDrawn > 0)
        strText += "\r\033[" + std::to_string(m_nDrawn) + "A";
    // Old text is overwritten, not cleared first, which avoids flicker: \033[K removes the rest of
    // a longer old line, and the final \033[J the lines of a taller old block.
    for (const std::string& strLine : lines)
        strText += "\r" + strLine + "\033[K\n";
    strText += "\033[J";
    WriteMessage(strText);
    m_nDrawn = static_cast<int>(lines.size());
    m_bDirty = false;
    m_dLastDraw = dNow;
    m_nLastWidth = nWidth;
}

void CGangView::Close(const GangBoards& boards)
{
    // Forced, so that the last results appear even within the redraw interval.
    Draw(boards, true);
    // From here on the lines count as ordinary output, so a later Message or Draw does not wipe
    // them.
    m_nDrawn = 0;
}

// Boards that have not ended are left out, both here and in the figures below the table. Column
// widths are measured over all rows first, the heading included.
std::string CGangView::SummaryTable(const GangBoards& boards)
{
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
            widths[n] = std::max(widths[n], static_cast<std::size_t>(Utf8Length(row[n])));
    }
    std::string strTable;
    for (const auto& row : rows) {
        std::string strLine;
        // The last column is not padded; a missing version still leaves the spaces of the column
        // before it, which are trimmed below.
        for (std::size_t n = 0; n < row.size(); ++n)
            strLine += n + 1 < row.size() ? Padded(row[n], widths[n] + 2) : row[n];
        while (!strLine.empty() && strLine.back() == ' ')
            strLine.pop_back();
        strTable += strLine + "\n";
    }
    return strTable + "\n" + ResultsFiguresText(Summary(boards), false);
}

// Feeds the boards through the same tally as stored records, filling in just the fields set here.
SResultsSummary CGangView::Summary(const GangBoards& boards)
{
    CResultsTally tally;
    for (const auto& pBoard : boards) {
        const SGangBoard& board = *pBoard;
        if (!board.m_bEnded)
            continue;
        SBoardRecord record;
        record.strPort = board.m_strPort;
        record.strResult = board.m_state.ResultName();
        record.strCause = board.m_state.Cause();
        record.dDuration = board.Seconds();
        tally.Add(record, std::chrono::duration<double>(board.m_tpEnd.time_since_epoch()).count());
    }
    return tally.Summary();
}
