// Gang mode's parts on their own: when a board counts as passed (only with
// its result event saying exit 0 and its process ending with exit status 0),
// and a board's live line in any width.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "BoardNames.h"
#include "BoardState.h"
#include "GangPool.h"
#include "GangView.h"

namespace {

// On its own this line is not enough for a pass. The cases below pair it with exit status 1, a
// signal, an unreadable line and a cut line, and each of those turns the board into a failure.
const char RESULT_OK[] = R"({"event":"result","t":1.000,"status":"ok","exit":0,"cause":"none","message":"","last_step":2})";
// Exit 5 and cause "board-error" are carried through unchanged: the BoardError case ends its
// process with the same status 5 and expects both back.
const char RESULT_BOARD_ERROR[] =
    R"({"event":"result","t":1.000,"status":"failed","exit":5,"cause":"board-error","message":"flash x.hex on p: C","last_step":2})";

// One way a board's run can end. The first fields are what the state is told, in the order it is
// told; eResult, nExit and szCause are what it must then report.
struct SEndCase {
    const char* szName;
    std::vector<std::string> lines;  // the process's standard output
    bool bCutLine;
    SChildEnd end;
    EBoardStop eStop;
    EBoardResult eResult;
    int nExit;
    const char* szCause;
};

// The signal is 0 here, as no signal ended the process.
SChildEnd Exited(int nCode)
{
    return SChildEnd{true, nCode, 0};
}

// The exit code is -1, so a process ended by a signal can't be taken for one that exited with
// status 0.
SChildEnd Killed(int nSignal)
{
    return SChildEnd{true, -1, nSignal};
}

// Drives CBoardState as a run would: whole lines first, then the cut line if there is one, then
// the process's end. The verdict is read only after Conclude.
TEST(GangPartsTest, BoardPassesOnlyWithItsResultAndACleanExit)
{
    // A result event and an exit status that disagree give 7 and "run-lost": the event says 0 but
    // the process says 1, for example. One line that is not JSON spoils the run even though a good
    // result follows it. The stop reason matters too: a silent board that was killed is 3 and
    // "timeout" despite its ok result, while an interrupt leaves a board that had already passed
    // with exit 0.
    const SEndCase cases[] = {
        {"ResultOkAndExitZero", {RESULT_OK}, false, Exited(0), EBoardStop::NONE, EBoardResult::PASSED, 0, "none"},
        {"ResultOkButExitOne", {RESULT_OK}, false, Exited(1), EBoardStop::NONE, EBoardResult::FAILED, 7, "run-lost"},
        {"ResultOkButKilled", {RESULT_OK}, false, Killed(SIGSEGV), EBoardStop::NONE, EBoardResult::FAILED, 7,
         "run-lost"},
        {"NoResultExitZero", {}, false, Exited(0), EBoardStop::NONE, EBoardResult::FAILED, 7, "run-lost"},
        {"BoardError", {RESULT_BOARD_ERROR}, false, Exited(5), EBoardStop::NONE, EBoardResult::FAILED, 5,
         "board-error"},
        {"NoEventAmongEvents", {"not json", RESULT_OK}, false, Exited(0), EBoardStop::NONE, EBoardResult::FAILED, 7,
         "run-lost"},
        {"CutLine", {RESULT_OK}, true, Exited(0), EBoardStop::NONE, EBoardResult::FAILED, 7, "run-lost"},
        {"InterruptedBeforeItsResult", {}, false, Killed(SIGKILL), EBoardStop::INTERRUPT, EBoardResult::INTERRUPTED,
         130, "interrupted"},
        {"PassedBeforeTheInterrupt", {RESULT_OK}, false, Exited(0), EBoardStop::INTERRUPT, EBoardResult::PASSED, 0,
         "none"},
        {"Hung", {RESULT_OK}, false, Killed(SIGKILL), EBoardStop::SILENT, EBoardResult::FAILED, 3, "timeout"},
    };
    for (const SEndCase& c : cases) {
        // A new state for each case, so lines and verdicts of one case can't colour the next.
        CBoardState state("/dev/ttyUSB0", 2);
        for (const std::string& strLine : c.lines) {
            CJsonLine event;
            // The return value is not looked at, since one case feeds text that is not JSON on
            // purpose; what counts is the verdict it leads to.
            state.OnLine(strLine, event);
        }
        // An unfinished line can only be the last thing in an output, so it is reported after the
        // whole lines.
        if (c.bCutLine)
            state.OnCutLine();
        // The 130 is the exit for a board that was interrupted without a result. It is passed in
        // every case, but only InterruptedBeforeItsResult may end up with it.
        state.Conclude(c.end, c.eStop, 130, 12.0, "");
        EXPECT_EQ(state.Result(), c.eResult) << c.szName;
        EXPECT_EQ(state.Exit(), c.nExit) << c.szName;
        EXPECT_EQ(state.Cause(), c.szCause) << c.szName;
        // A message is there exactly when the board did not pass, so even a run that wrote nothing
        // gives its user a reason.
        EXPECT_EQ(state.Message().empty(), c.eResult == EBoardResult::PASSED) << c.szName << ": " << state.Message();
    }
}

TEST(GangPartsTest, VersionTextKeepsTheBoardsBytes)
{
    CBoardState state("p", 1);
    CJsonLine event;
    ASSERT_TRUE(state.OnLine(R"({"event":"version","t":0.1,"step":1,"text":"ZR-\u00e9\u0007"})", event));
    EXPECT_EQ(state.Version(), std::string("ZR-\xE9\x07"));
    EXPECT_EQ(CGangView::Shown(Utf8FromLatin1(state.Version())), "ZR-\xC3\xA9\\x07");
}

// Only the change in the board's state is kept; the parsed event is dropped after each line.
void Feed(SGangBoard& board, const std::vector<std::string>& lines)
{
    for (const std::string& strLine : lines) {
        CJsonLine event;
        board.m_state.OnLine(strLine, event);
    }
}

const char START_FLASH[] = R"({"event":"start","t":0.1,"step":3,"command":"flash","file":"image.hex"})";
// 120 of 251 lines is 47.8 percent, given here as 47, and "47 %" is what the test looks for in the
// line.
const char PROGRESS_47[] =
    R"({"event":"progress","t":0.5,"step":3,"command":"flash","file":"image.hex","lines_sent":120,"lines_total":251,"percent":47,"elapsed":0.5})";

// However narrow or wide the terminal, no line reaches its last column, and
// every line has the same columns whatever its board's result: a failed
// board's line is not laid out otherwise than the running one's beside it.
TEST(GangPartsTest, BoardLinesFitEveryWidthInTheSameColumns)
{
    // With this head and the tail "-if00-port0" in common, the names differ only in the middle, so
    // cutting either end alone would not do.
    const std::string strById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_";
    SGangBoard running(1, strById + "A10KXYZ1-if00-port0", 4);
    Feed(running, {START_FLASH, PROGRESS_47});
    SGangBoard failed(2, strById + "A10KQRS2-if00-port0", 4);
    Feed(failed, {START_FLASH, PROGRESS_47});
    // No pool runs a process here, so the test marks the board as ended itself.
    failed.m_bEnded = true;
    failed.m_state.Conclude(Exited(3), EBoardStop::NONE, 130, 0.0, "");  // no result: run-lost
    SGangBoard starting(3, strById + "B77-if00-port0", 4);
    const std::vector<const SGangBoard*> rows = {&running, &failed, &starting};
    // Width 1 is the extreme: the limit is then max(0, 0), so every line must be empty.
    for (int nWidth = 1; nWidth <= 200; ++nWidth) {
        const std::vector<std::string> lines = CGangView::FormatRows(rows, 0, nWidth);
        ASSERT_EQ(lines.size(), rows.size());
        for (const std::string& strLine : lines)
            EXPECT_LE(static_cast<int>(strLine.size()), std::max(nWidth - 1, 0)) << nWidth << ": " << strLine;
        // Under 34 columns only the length is checked; which fields are still shown there is left
        // open.
        if (nWidth < 34)
            continue;
        const std::string strWhere = std::to_string(nWidth) + ":\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2];
        EXPECT_NE(lines[0].find("47 %"), std::string::npos) << strWhere;
        // The percent and the result stand at the same column on every line.
        EXPECT_EQ(lines[0].find(" %"), lines[1].find(" %")) << strWhere;
        // The third board has had no event at all, yet its percent must already stand in its
        // column.
        EXPECT_EQ(lines[0].find(" %"), lines[2].find(" %")) << strWhere;
        EXPECT_EQ(lines[0].find("running"), lines[1].find("FAILED run-lost")) << strWhere;
        // And each board is told by the part of its name that differs.
        EXPECT_NE(lines[0].find("XYZ1"), std::string::npos) << strWhere;
        EXPECT_NE(lines[1].find("QRS2"), std::string::npos) << strWhere;
        EXPECT_NE(lines[2].find("B77"), std::string::npos) << strWhere;
        // With 120 columns or more the step count and the bar must be there as well. Step 3 of a
        // board made with 4 gives "3/4". Only the start of the bar is matched, so its full length
        // may differ with the width.
        if (nWidth >= 120) {
            EXPECT_NE(lines[0].find("3/4 flash"), std::string::npos) << strWhere;
            EXPECT_NE(lines[0].find("[#########"), std::string::npos) << strWhere;
        }
    }
}

// The widths count the "~" marks. SharedHeadAndTail has 20 columns: one mark, "USB_UART_" (9),
// "A10KXYZ1" (8) and another mark make 19. InTheDirectory fills its 12 exactly with
// "~rackA/board". At width 1 only the mark is left, and the names can no longer be told apart.
TEST(GangPartsTest, NamesThatDoNotFitAreShownByWhatTellsThemApart)
{
    const std::string strById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_";
    const struct {
        const char* szName;
        std::vector<std::string> names;
        int nWidth;
        std::vector<std::string> shown;
    } CASES[] = {
        {"FitAsTheyAre", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 12, {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {"SharedHeadAndTail",
         {strById + "A10KXYZ1-if00-port0", strById + "A10KQRS2-if00-port0"},
         20,
         {"~USB_UART_A10KXYZ1~", "~USB_UART_A10KQRS2~"}},
        {"WhatStandsBeforeFirst",
         {strById + "A1-if00-port0", strById + "B2-if00-port0"},
         22,
         {"~FT232R_USB_UART_A1~", "~FT232R_USB_UART_B2~"}},
        {"ThenWhatFollows", {"/dev/board-A-if00", "/dev/board-B-if00"}, 14, {"~board-A-if00", "~board-B-if00"}},
        {"NotBeyondItsDirectory", {"/tmp/rack/board-A", "/tmp/rack/board-B"}, 12, {"~board-A", "~board-B"}},
        {"InTheDirectory", {"/tmp/rackA/board", "/tmp/rackB/board"}, 12, {"~rackA/board", "~rackB/board"}},
        {"DifferenceWiderThanTheColumn", {"/x/aaaaaaaaaaaaaaaaaaaa1", "/x/bbbbbbbbbbbbbbbbbbbb2"}, 8,
         {"~aaaaaa~", "~bbbbbb~"}},
        {"AloneItsLastPart", {strById + "A10KXYZ1-if00-port0"}, 45, {"~usb-FTDI_FT232R_USB_UART_A10KXYZ1-if00-port0"}},
        {"AloneItsEnd", {strById + "A10KXYZ1-if00-port0"}, 20, {"~A10KXYZ1-if00-port0"}},
        {"NeverInsideACharacter", {"/r/\xc3\xa9t\xc3\xa9" "1-board", "/r/\xc3\xa9t\xc3\xa9" "2-board"}, 8,
         {"~\xc3\xa9t\xc3\xa9" "1~", "~\xc3\xa9t\xc3\xa9" "2~"}},
        {"Narrowest", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 1, {"~", "~"}},
    };
    for (const auto& c : CASES) {
        // All names go in together, because what has to stay visible in one depends on the others.
        const std::vector<std::string> shown = FitBoardNames(c.names, c.nWidth);
        EXPECT_EQ(shown, c.shown) << c.szName;
        // The width is in characters, not bytes: the shown name with two accented letters has 6
        // characters in 8 bytes and fits a width of 8.
        for (const std::string& strShown : shown)
            EXPECT_LE(Utf8Length(strShown), c.nWidth) << c.szName << ": " << strShown;
    }
}

}  // namespace
