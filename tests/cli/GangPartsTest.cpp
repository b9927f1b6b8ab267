// Gang mode's parts on their own: when a board counts as passed (only with
// its result event saying exit 0 and its process ending with exit status 0),
// and a board's live line in any width.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "BoardState.h"
#include "GangPool.h"
#include "GangView.h"

namespace {

// Feeds event lines to CBoardState as a board's process would print them, then checks the verdict
// or the text made from them. The verdict test runs a table of endings through OnLine, OnCutLine
// where a case asks for it, and Conclude, which weighs the events against how the process ended
// and why it was stopped. The other tests cover the version text from event to display, and the
// row that CGangView formats from a board's state.
const char RESULT_OK[] = R"({"event":"result","t":1.000,"status":"ok","exit":0,"cause":"none","message":"","last_step":2})";
const char RESULT_BOARD_ERROR[] =
    R"({"event":"result","t":1.000,"status":"failed","exit":5,"cause":"board-error","message":"flash x.hex on p: C","last_step":2})";

// One ending of a board's process, with the result, exit code and cause that must follow from it.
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

SChildEnd Exited(int nCode)
{
    return SChildEnd{true, nCode, 0};
}

// A killed process has no exit status, so the code is -1 and the signal tells how it ended.
SChildEnd Killed(int nSignal)
{
    return SChildEnd{true, -1, nSignal};
}

TEST(GangPartsTest, BoardPassesOnlyWithItsResultAndACleanExit)
{
    // An ok result is not enough: a nonzero exit, a signal, an unreadable line or a cut line turns
    // it into exit 7, "run-lost". A stop for silence overrides it with exit 3, but an interrupt
    // leaves a completed pass standing.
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
        CBoardState state("/dev/ttyUSB0", 2);
        for (const std::string& strLine : c.lines) {
            CJsonLine event;
            state.OnLine(strLine, event);
        }
        // The cut line must be reported before Conclude, which settles the result.
        if (c.bCutLine)
            state.OnCutLine();
        state.Conclude(c.end, c.eStop, 130, 12.0, "");
        EXPECT_EQ(state.Result(), c.eResult) << c.szName;
        EXPECT_EQ(state.Exit(), c.nExit) << c.szName;
        EXPECT_EQ(state.Cause(), c.szCause) << c.szName;
        // The message is empty exactly when the board passed, so every other ending has to explain
        // itself.
        EXPECT_EQ(state.Message().empty(), c.eResult == EBoardResult::PASSED) << c.szName << ": " << state.Message();
    }
}

TEST(GangPartsTest, VersionTextKeepsTheBoardsBytes)
{
    CBoardState state("p", 1);
    CJsonLine event;
    ASSERT_TRUE(state.OnLine(R"({"event":"version","t":0.1,"step":1,"text":"ZR-\u00e9\u0007"})", event));
    EXPECT_EQ(state.Version(), std::string("ZR-\xE9\x07"));
    // For display, E9 becomes the UTF-8 pair C3 A9, and the control byte 07 is replaced by a
    // question mark.
    EXPECT_EQ(CGangView::Shown(Utf8FromLatin1(state.Version())), "ZR-\xC3\xA9?");
}

// However narrow or wide the terminal, a board's line never reaches its last column.
TEST(GangPartsTest, BoardLineFitsEveryWidth)
{
    SGangBoard board(3, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ1-if00-port0", 4);
    CJsonLine event;
    board.m_state.OnLine(R"({"event":"start","t":0.1,"step":3,"command":"flash","file":"image.hex"})", event);
    board.m_state.OnLine(
        R"({"event":"progress","t":0.5,"step":3,"command":"flash","file":"image.hex","lines_sent":120,"lines_total":251,"percent":47,"elapsed":0.5})",
        event);
    for (int nWidth = 1; nWidth <= 200; ++nWidth) {
        const std::string strLine = CGangView::FormatRow(board, 0, 48, nWidth);
        // At width 1 the limit is 0, so the row must be empty.
        EXPECT_LE(static_cast<int>(strLine.size()), std::max(nWidth - 1, 0)) << nWidth << ": " << strLine;
        // Narrow rows may drop details, but from 30 columns the percentage must be there, and from
        // 120 the step and command too.
        if (nWidth >= 30) {
            EXPECT_NE(strLine.find("47 %"), std::string::npos) << nWidth << ": " << strLine;
        }
        if (nWidth >= 120) {
            EXPECT_NE(strLine.find("3/4 flash"), std::string::npos) << nWidth << ": " << strLine;
        }
    }
}

}  // namespace
