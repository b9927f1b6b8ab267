// The command entry, the status codes and the progress percentage.
#include "ProgrammerFixture.h"

namespace {

// The constructor itself starts the timer. The idle values can still be checked while it runs,
// because a step in the start state changes nothing.
TEST(ProgrammerConstruction, StartsIdleWithTimerRunning)
{
    CProgrammer prog;
    EXPECT_EQ(PROG_STATUS_IDLE, prog.GetStatus());
    EXPECT_EQ(0, prog.GetProgressPercent());
    EXPECT_TRUE(prog.GetActionText().empty());
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, prog.GetState());
    EXPECT_TRUE(CProgrammerProbe::IsTimerRunning(prog));
    EXPECT_FALSE(prog.IsPortOpen());
}

TEST(ProgrammerStatusText, EveryCodeHasItsText)
{
    // The codes are plain numbers here, so renumbering a constant without its text fails the test.
    // 99 and 115 lie just outside the known range and, like -1, must give a text rather than a
    // null pointer.
    const std::pair<int, const char*> table[] = {
        {100, "Idle"},  {101, "Wait"},  {102, "..."},
        {103, "Ready"}, {104, "Error"}, {105, "Error: Comport"},
        {106, "Error: No Filename"},   {107, "Error: Invalid Mode"},
        {108, "Error: No Response"},   {109, "Error: Rcvd Error"},
        {110, "Error: Rcvd Unkown"},   {111, "Error: Inv. Response"},
        {112, "Error: Inv. Databyte"}, {113, "Error: Inv. CSUM"},
        {114, "Error: Inv. State"},    {115, "Unknown"},
        {99, "Unknown"},               {-1, "Unknown"},
    };
    for (const auto& [code, text] : table)
        EXPECT_STREQ(text, ProgStatusText(code)) << code;
}

TEST(ProgrammerProgress, PercentTruncatesAndGuardsZeroTotal)
{
    CProgrammer prog;
    CProgrammerProbe::StopTimer(prog);
    // Percent is sent * 100 / total, cut off and not rounded: 2 of 3 is 66, and 999999 of 1000000
    // stays at 99. 21 of 11 would be 190 and is held at 100. 30000000 * 100 is beyond a 32-bit
    // int, so the product needs a wider type.
    const struct { int sent, total, percent; } table[] = {
        {5, 0, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {0, 7, 0}, {999999, 1000000, 99},
        {21, 11, 100},                     // the file grew after counting
        {30000000, 30000000, 100},         // no overflow on a long file
    };
    for (const auto& row : table) {
        CProgrammerProbe::SetLines(prog, row.sent, row.total);
        EXPECT_EQ(row.percent, prog.GetProgressPercent()) << row.sent << "/" << row.total;
    }
}

// A download command stores its file name even though the closed port makes it fail, so the name
// is there for a later try. The version command carries a name too, but must leave both stored
// names alone.
TEST(ProgrammerCommand, PortClosedGivesComportAndStoresTheName)
{
    CProgrammer prog;
    CProgrammerProbe::StopTimer(prog);
    prog.Command(PROG_CMD_CONNECT, u"");
    EXPECT_EQ(PROG_STATUS_ERR_COMPORT, prog.GetStatus());
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, prog.GetState());

    prog.Command(PROG_CMD_DOWNLOAD_FLASH, u"/tmp/a.hex");
    EXPECT_EQ(u"/tmp/a.hex", CProgrammerProbe::GetFlashFile(prog));
    prog.Command(PROG_CMD_DOWNLOAD_EEPROM, u"/tmp/e.hex");
    EXPECT_EQ(u"/tmp/e.hex", CProgrammerProbe::GetEepromFile(prog));
    prog.Command(PROG_CMD_GET_VERSION, u"/tmp/other.hex");
    EXPECT_EQ(u"/tmp/a.hex", CProgrammerProbe::GetFlashFile(prog));
    EXPECT_EQ(u"/tmp/e.hex", CProgrammerProbe::GetEepromFile(prog));
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, prog.GetState());
}

TEST(ProgrammerCommand, AcceptanceByStateAndCode)
{
    // Each row starts with status 105, so a wanted 102 shows that the command was taken and a
    // wanted 105 that it was dropped without touching the status.
    const struct {
        int state, command, wantState, wantStatus;
    } table[] = {
        {PROG_STATE_WAIT_FOR_START, PROG_CMD_CONNECT, PROG_STATE_CHECK_BOOTLOADER_FOUND, 102},
        {PROG_STATE_WAIT_FOR_COMMAND, PROG_CMD_GET_VERSION, PROG_STATE_CHECK_BOOTLOADER_VERSION, 102},
        {PROG_STATE_WAIT_FOR_COMMAND, PROG_CMD_DOWNLOAD_FLASH, PROG_STATE_START_FLASH_LOADER, 102},
        {PROG_STATE_WAIT_FOR_COMMAND, PROG_CMD_DOWNLOAD_EEPROM, PROG_STATE_START_EEPROM_LOADER, 102},
        {PROG_STATE_WAIT_FOR_COMMAND, PROG_CMD_START_APPL, PROG_STATE_START_APPL, 102},
        // Busy: dropped without a trace.
        {PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY, PROG_CMD_DOWNLOAD_FLASH,
         PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY, 105},
        {PROG_STATE_FLASH_LOADER_WAIT4REPLY, PROG_CMD_CONNECT, PROG_STATE_FLASH_LOADER_WAIT4REPLY, 105},
        // Unknown codes change nothing.
        {PROG_STATE_WAIT_FOR_COMMAND, 0, PROG_STATE_WAIT_FOR_COMMAND, 105},
        {PROG_STATE_WAIT_FOR_COMMAND, 6, PROG_STATE_WAIT_FOR_COMMAND, 105},
        // An error is no dead end: the operator can retry.
        {PROG_STATE_ERROR, PROG_CMD_DOWNLOAD_FLASH, PROG_STATE_START_FLASH_LOADER, 102},
    };
    for (const auto& row : table) {
        CProgrammer prog;
        CProgrammerProbe::StopTimer(prog);
        // Only marks the port as open, which gets Command past its port check; the mark is taken
        // back before the destructor runs.
        CProgrammerProbe::SetPortOpen(prog, 1);
        CProgrammerProbe::SetState(prog, row.state);
        CProgrammerProbe::SetStatus(prog, 105);  // an accepted command replaces it
        prog.Command(row.command, u"");
        EXPECT_EQ(row.wantState, prog.GetState()) << row.state << " cmd " << row.command;
        EXPECT_EQ(row.wantStatus, prog.GetStatus()) << row.state << " cmd " << row.command;
        CProgrammerProbe::SetPortOpen(prog, 0);
    }
}

// The counterpart of storing a name: an empty one means the file chosen before, here set through
// SetFlashFile, and the download still starts.
TEST(ProgrammerCommand, EmptyNameKeepsTheStoredOne)
{
    CProgrammer prog;
    CProgrammerProbe::StopTimer(prog);
    prog.SetFlashFile(u"/x/Backplane.hex");
    CProgrammerProbe::SetPortOpen(prog, 1);
    prog.Command(PROG_CMD_DOWNLOAD_FLASH, u"");
    EXPECT_EQ(u"/x/Backplane.hex", CProgrammerProbe::GetFlashFile(prog));
    EXPECT_EQ(PROG_STATE_START_FLASH_LOADER, prog.GetState());
    CProgrammerProbe::SetPortOpen(prog, 0);
}

TEST(ProgrammerStep, StateOutsideTheListGivesInvalidStateEveryStep)
{
    for (int eState : {22, -1, 1000}) {
        CProgrammer prog;
        CProgrammerProbe::StopTimer(prog);
        CProgrammerProbe::SetState(prog, eState);
        // The status is put back to busy before each step, so every round shows that the step
        // reports the error anew. The state must stay as it is, not fall back to a valid one.
        for (int i = 0; i < 3; ++i) {
            CProgrammerProbe::SetStatus(prog, PROG_STATUS_BUSY);
            prog.Step();
            EXPECT_EQ(PROG_STATUS_ERR_INV_STATE, prog.GetStatus()) << eState;
            EXPECT_EQ(eState, prog.GetState());
        }
    }
}

// Without a command, any number of steps leaves state, status and action text as the constructor
// set them.
TEST(ProgrammerStep, StartStateDoesNothing)
{
    CProgrammer prog;
    CProgrammerProbe::StopTimer(prog);
    for (int i = 0; i < 10; ++i)
        prog.Step();
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, prog.GetState());
    EXPECT_EQ(PROG_STATUS_IDLE, prog.GetStatus());
    EXPECT_TRUE(prog.GetActionText().empty());
}

TEST(ProgrammerTick, ClosingStopsTheSteps)
{
    CProgrammer prog;
    CProgrammerProbe::StopTimer(prog);
    // An invalid state makes a step visible: if the tick ran one, the status would change from
    // idle to the invalid state error.
    CProgrammerProbe::SetState(prog, 22);
    g_bClosing = 1;
    CProgrammer::OnTimerTick(0, 0, reinterpret_cast<std::uintptr_t>(&prog), 0, 0);
    EXPECT_EQ(PROG_STATUS_IDLE, prog.GetStatus());
    // The flag is global, so it has to be cleared here, or the ticks of later tests would do
    // nothing.
    g_bClosing = 0;
    CProgrammer::OnTimerTick(0, 0, 0, 0, 0);  // no user data: nothing
    CProgrammer::OnTimerTick(0, 0, reinterpret_cast<std::uintptr_t>(&prog), 0, 0);
    EXPECT_EQ(PROG_STATUS_ERR_INV_STATE, prog.GetStatus());
}

TEST(ProgrammerTick, TimerRunsSteps)
{
    CProgrammer prog;
    CProgrammerProbe::SetState(prog, 22);
    // The timer is left running in this test and has to make the step by itself. The loop ends as
    // soon as the error appears; the two seconds only bound the wait, and the check after it
    // decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (prog.GetStatus() != PROG_STATUS_ERR_INV_STATE && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(PROG_STATUS_ERR_INV_STATE, prog.GetStatus());
}

}  // namespace
