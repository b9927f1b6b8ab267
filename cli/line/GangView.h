// What gang and station mode show people, on standard error, in one of
// three forms:
//  - LIVE (standard error a terminal, no --json, --quiet or --progress none):
//    one line per board (port, unit, step, bar, percent, lines/s, result),
//    redrawn in place at most 10 times a second, each line fitted to the
//    terminal's width (read at every redraw, the last column left free as
//    for the single bar), as many boards as the terminal has rows; every
//    line has the same columns, failed or not. In station mode a board that
//    passed loses its line once it is pulled out; one that did not keeps it,
//    with its cause, until a new board takes its place;
//  - LINES (anything else): a line per board event, "PORT: ...": each
//    command's start and the version text (gang mode), every board's end;
//  - QUIET (--quiet): only the boards that failed.
// And at the end the summary table for standard output.
//
// Everything from outside (port names, the board's version text, failure
// lines) is shown with its control characters replaced, so that no board can
// move the cursor or retitle the terminal. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "GangBoard.h"
#include "JsonLine.h"
#include "RecordSummary.h"


enum class EGangView { LIVE, LINES, QUIET };

class CGangView {
public:
    // bEveryStep: LINES tells every command's start (gang mode), or only each board's end (station mode).
    CGangView(const CCliOptions& options, bool bEveryStep);
    virtual ~CGangView() = default;

    EGangView Form() const { return m_eForm; }

    void OnEvent(const SGangBoard& board, const CJsonLine& event);
    void OnEnd(const SGangBoard& board);
    // A line of its own on standard error (in LIVE form above the boards' lines).
    void Message(const std::string& strLine);
    // LIVE: the line above the boards (station mode: what it waits for).
    void SetHeader(const std::string& strHeader);
    // LIVE: the boards' lines changed otherwise (a device went away): redraw at the next Draw.
    void Changed() { m_bDirty = true; }

    // LIVE: redraws when something changed and 0.1 s have passed (bForce: now).
    void Draw(const GangBoards& boards, bool bForce = false);
    // The last drawing; the lines stay on the terminal.
    void Close(const GangBoards& boards);

    // The table for standard output, one line a board that ended, and the
    // figures of those boards as `results FILE` gives them (ResultsSummary.h).
    static std::string SummaryTable(const GangBoards& boards);
    static SRecordFigures Summary(const GangBoards& boards);
    // The boards' lines in LIVE form, each at most nWidth - 1 characters,
    // their columns one below the other; the ports shown by what tells them
    // apart (BoardNames.h) when the names do not fit.
    static std::vector<std::string> FormatRows(const std::vector<const SGangBoard*>& rows, int nUnit, int nWidth);
    // Text from outside, fit to be shown (ShownText.h).
    static std::string Shown(const std::string& strText);

private:
    void Line(const std::string& strLine);
    void Erase();
    void Place(const GangBoards& boards);

    EGangView m_eForm;
    bool m_bEveryStep;
    int m_nUnit;
    std::string m_strHeader;
    int m_nDrawn = 0;          // lines of the last drawing, above the cursor
    bool m_bDirty = true;
    double m_dLastDraw = -1.0;
    int m_nLastWidth = 0;
    std::vector<const SGangBoard*> m_rows;  // LIVE: the board on each line
    std::size_t m_nPlaced = 0;              // the boards given a line so far
};
