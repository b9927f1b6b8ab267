// What gang and station mode show people, on standard error, in one of
// three forms:
//  - LIVE (standard error a terminal, no --json, --quiet or --progress none):
//    one line per board (port, unit, step, bar, percent, lines/s, result),
//    redrawn in place at most 10 times a second, each line fitted to the
//    terminal's width (read at every redraw, the last column left free as
//    for the single bar), as many boards as the terminal has rows;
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
#include "JsonLine.h"

struct SGangBoard;
using GangBoards = std::vector<std::unique_ptr<SGangBoard>>;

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

    // The table for standard output, one line a board that ended.
    static std::string SummaryTable(const GangBoards& boards);
    // One board's line in LIVE form, at most nWidth - 1 characters.
    static std::string FormatRow(const SGangBoard& board, int nUnit, int nPortWidth, int nWidth);
    // Text from outside, fit to be shown: control characters as '?'.
    static std::string Shown(const std::string& strText);

private:
    void Line(const std::string& strLine);
    void Erase();

    EGangView m_eForm;
    bool m_bEveryStep;
    int m_nUnit;
    std::string m_strHeader;
    int m_nDrawn = 0;          // lines of the last drawing, above the cursor
    bool m_bDirty = true;
    double m_dLastDraw = -1.0;
    int m_nLastWidth = 0;
};
