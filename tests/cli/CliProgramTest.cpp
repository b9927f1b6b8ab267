// quorvane-cli as a program against backplane-sim on a pseudo-terminal (and,
// where the simulator has no such fault, against a board that the test plays
// itself): every command, chains, every exit code caused for real, the three
// progress forms, and a download whose simulated flash equals the file.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "HexGen.h"
#include "HexWriter.h"

using namespace std::chrono_literals;

namespace {

bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// Counts matches that may overlap, because the search resumes one character after the last hit:
// "aaa" holds "aa" twice. The sequences counted here cannot overlap themselves, so for them the
// result is the plain number of occurrences.
int CountOf(const std::string& strText, const std::string& strPart)
{
    int n = 0;
    for (std::size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1))
        ++n;
    return n;
}

// Shared ground for the tests: a scratch directory, a simulator that a test starts if it needs
// one, and the image last written. A test first writes its image, then calls StartSim, then builds
// its command line with Args, and finally checks the exit code, both outputs and the simulator's
// trace.
class CliProgramTest : public ::testing::Test {
protected:
    // Starts the simulator with its trace in sim.trace.
    void StartSim(std::vector<std::string> args = {})
    {
        // The trace is the tests' evidence of what reached the board, so every simulator started
        // here is verbose. ASSERT_TRUE needs a function returning void, and on failure it returns
        // from this helper.
        args.push_back("--verbose");
        ASSERT_TRUE(m_sim.Start(args, m_dir.Path("sim.trace"))) << "backplane-sim did not start";
    }
    // Puts the port option ahead of the commands. The path is known once the simulator has
    // started, so StartSim has to come before this call.
    std::vector<std::string> Args(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--port", m_sim.Path()});
        return args;
    }
    std::string SimTrace() const { return CTempDir::Read(m_dir.Path("sim.trace")); }

    // An image of nBytes pattern bytes at nAddress, 16 bytes a record, CR LF line ends.
    std::string WriteImage(const std::string& strName, std::size_t nBytes, std::uint32_t nAddress = 0)
    {
        // Both the bytes and the records stay in the fixture: tests compare a memory dump with
        // m_image, and take line totals from m_lines or damage it to make a faulty file. A second
        // call replaces both.
        m_image = PatternBytes(nBytes, static_cast<std::uint32_t>(nBytes));
        m_lines = HexRecords(nAddress, m_image, 16);
        return m_dir.Write(strName, HexText(m_lines, "\r\n"));
    }

    // Declared before the simulator, so it is destroyed after it: the process writing sim.trace is
    // ended before the directory goes.
    CTempDir m_dir;
    CSimProcess m_sim;
    std::vector<std::uint8_t> m_image;
    std::vector<std::string> m_lines;
};

// ---- commands and chains -----------------------------------------------------

TEST_F(CliProgramTest, ChainOfCommandsRunsInOrderAndPrintsTheVersionAsData)
{
    StartSim({"--version-text", "QV-BL 3.1"});
    const SCliRun run = RunCli(Args({"reset", "version", "connect", "version", "start"}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    // The exact comparison also proves that the status messages of reset, connect and start stay
    // off standard output.
    EXPECT_EQ(run.strOut, "QV-BL 3.1\nQV-BL 3.1\n");
    EXPECT_TRUE(Has(run.strErr, "reset: bootloader of unit 0 ready")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "start: the application is running")) << run.strErr;
    const std::string strTrace = SimTrace();
    EXPECT_TRUE(Has(strTrace, "reset frame for unit 0")) << strTrace;
    EXPECT_EQ(CountOf(strTrace, "command vV"), 2) << strTrace;
    EXPECT_EQ(CountOf(strTrace, "command gG"), 1) << strTrace;
}

// With neither reset nor connect in the chain, the program makes the connection itself. The trace
// must show no reset frame, so this implicit step is a connect and not a reset.
TEST_F(CliProgramTest, CommandsThatNeedTheBootloaderConnectByThemselves)
{
    StartSim();
    const SCliRun run = RunCli(Args({"version", "start"}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_EQ(run.strOut, "ZR-2.07-SIM\n");
    EXPECT_TRUE(Has(run.strErr, "connecting to the bootloader")) << run.strErr;
    EXPECT_FALSE(Has(SimTrace(), "reset frame"));
}

// The reset sequence brings two banners; without a prompt of their own the
// second one meets the engine's pause after its prompt request.
TEST_F(CliProgramTest, BoardThatPromptsOnlyWhenAskedIsReachedByResetAndConnect)
{
    StartSim({"--no-prompt-with-banner"});
    const SCliRun run = RunCli(Args({"--timeout", "3", "reset", "version", "connect", "version"}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_EQ(run.strOut, "ZR-2.07-SIM\nZR-2.07-SIM\n");
}

TEST_F(CliProgramTest, ResetUsesTheUnitNumber)
{
    // Simulator and program are both given unit 3; the trace line then shows which unit the frame
    // that arrived was addressed to.
    StartSim({"--unit", "3"});
    const SCliRun run = RunCli(Args({"--unit", "3", "reset"}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_TRUE(Has(SimTrace(), "reset frame for unit 3")) << SimTrace();
}

// One download variant: the command, the simulator option that dumps the memory it writes to, and
// whether a reset comes first. Without the reset the download has to connect by itself.
struct SDownloadCase {
    const char* szName;
    const char* szCommand;
    const char* szDumpOption;
    bool bResetFirst;
};

class CliDownloadTest : public CliProgramTest, public ::testing::WithParamInterface<SDownloadCase> {};

// The whole file reaches the board: the simulator's memory afterwards holds
// exactly the file's data.
TEST_P(CliDownloadTest, SimulatedMemoryEqualsTheFilesData)
{
    const SDownloadCase& c = GetParam();
    // The image starts at 0x0200, yet the dump is later compared with the 1500 bytes alone, so the
    // dump is expected to begin at the data and not at address 0.
    const std::string strImage = WriteImage("image.hex", 1500, 0x0200);
    const std::string strDump = m_dir.Path("memory.bin");
    // With --once the simulator ends by itself after the program's run, which is what the wait
    // further down relies on.
    StartSim({"--once", c.szDumpOption, strDump});
    std::vector<std::string> args;
    if (c.bResetFirst)
        args.push_back("reset");
    args.insert(args.end(), {c.szCommand, strImage});
    const SCliRun run = RunCli(Args(args));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    // The total includes the end record: 1500 bytes at 16 a record make 94 data records, the last
    // one short, and 95 lines in all.
    EXPECT_TRUE(Has(run.strErr, std::string(c.szCommand) + " " + strImage + ": " +
                                    std::to_string(m_lines.size()) + " lines sent")) << run.strErr;
    // The dump is read after the simulator has ended; reading it earlier could find it absent or
    // incomplete. A time-out gives -1 and fails here.
    ASSERT_EQ(m_sim.WaitForExit(5s), 0);
    const std::string strMemory = CTempDir::Read(strDump);
    EXPECT_EQ(strMemory, std::string(m_image.begin(), m_image.end()));
}

// The last argument names the cases after szName, so a failure reads "FlashAfterItsOwnConnect"
// instead of an index. Such names have to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Memories, CliDownloadTest,
                         ::testing::Values(SDownloadCase{"FlashAfterItsOwnConnect", "flash", "--dump-flash", false},
                                           SDownloadCase{"EepromAfterReset", "eeprom", "--dump-eeprom", true}),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST_F(CliProgramTest, CheckReportsFaultsWithLineNumbersAndPassesAGoodFile)
{
    const std::string strGood = WriteImage("good.hex", 64);
    std::vector<std::string> lines = m_lines;
    // Changes the last hex digit of the third record, which belongs to its checksum, to one that
    // is certain to differ. The data digits stay as they were.
    lines[2].back() = lines[2].back() == '0' ? '1' : '0';  // a checksum off
    lines.insert(lines.begin(), "; made by the test");
    const std::string strBad = m_dir.Write("bad.hex", HexText(lines, "\n"));

    const SCliRun good = RunCli({"check", strGood});
    EXPECT_EQ(good.nExit, 0) << Describe(good);
    // 64 bytes at 16 a record are four data records, and the end record makes five.
    EXPECT_TRUE(Has(good.strErr, "5 records, 64 data bytes, 0 warnings, no faults")) << good.strErr;

    const SCliRun bad = RunCli({"check", strBad});
    EXPECT_EQ(bad.nExit, 4) << Describe(bad);
    // A line that is no record is a warning and does not count as a fault: the summary below
    // speaks of 1 fault, although two findings are listed.
    EXPECT_TRUE(Has(bad.strErr, strBad + ":1: warning: not a record")) << bad.strErr;
    EXPECT_TRUE(Has(bad.strErr, strBad + ":4: error: checksum")) << bad.strErr;
    EXPECT_TRUE(Has(bad.strErr, "quorvane-cli: check " + strBad + ": 1 fault, at line 4")) << bad.strErr;
}

// A file that is no HEX at all is said to be one in one line; a faulty one
// shows its first 20 findings and counts the rest (--verbose shows them).
TEST_F(CliProgramTest, CheckSaysWhatIsNoHexAndCutsLongListsShort)
{
    std::string strText;
    for (int n = 0; n < 300; ++n)
        strText += "Some text, line " + std::to_string(n) + "\n";
    const std::string strText300 = m_dir.Write("notes.hex", strText);
    // The length is given because the text holds zero bytes, at which a plain C string would end;
    // 15 takes in the literal's closing zero as well. The literal is split after \x7f because the
    // E that follows would otherwise be read as another hex digit. Its single line feed makes two
    // lines, the number expected in the message.
    const std::string strBinary = m_dir.Write("image.bin", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\n\xff\xfe", 15));
    // 480 bytes give 30 data records and an end record. The loop below stops one short of the end,
    // so it damages the 30 data records and leaves the end record intact.
    WriteImage("many.hex", 16 * 30);
    std::vector<std::string> lines = m_lines;
    for (std::size_t n = 0; n + 1 < lines.size(); ++n)
        lines[n].back() = lines[n].back() == '0' ? '1' : '0';
    const std::string strMany = m_dir.Write("many.hex", HexText(lines, "\n"));

    const SCliRun text = RunCli({"check", strText300});
    EXPECT_EQ(text.nExit, 4) << Describe(text);
    EXPECT_EQ(text.strErr, "quorvane-cli: check " + strText300 +
                               ": not an Intel HEX file: none of its 300 lines begins with a record's ':'\n");
    // The port does not exist, yet the expected exit is 4 and not 2: the file is judged before the
    // port is opened.
    const SCliRun binary = RunCli({"--port", "/dev/qv-no-such-tty", "flash", strBinary});
    EXPECT_EQ(binary.nExit, 4) << Describe(binary);
    EXPECT_TRUE(Has(binary.strErr, "not an Intel HEX file: none of its 2 lines begins with a record's ':'; nothing sent"))
        << binary.strErr;
    EXPECT_EQ(std::count(binary.strErr.begin(), binary.strErr.end(), '\n'), 1) << binary.strErr;

    const SCliRun many = RunCli({"check", strMany});
    EXPECT_EQ(many.nExit, 4) << Describe(many);
    // 22 lines are the 20 findings shown, the line counting the 10 others, and the closing
    // summary.
    EXPECT_EQ(std::count(many.strErr.begin(), many.strErr.end(), '\n'), 22) << many.strErr;
    EXPECT_TRUE(Has(many.strErr, strMany + ":20: error: checksum")) << many.strErr;
    EXPECT_FALSE(Has(many.strErr, strMany + ":21: error")) << many.strErr;
    EXPECT_TRUE(Has(many.strErr, strMany + ": 10 more findings not shown\n")) << many.strErr;
    const SCliRun all = RunCli({"--verbose", "check", strMany});
    EXPECT_TRUE(Has(all.strErr, strMany + ":30: error: checksum")) << all.strErr;
    EXPECT_FALSE(Has(all.strErr, "not shown")) << all.strErr;
}

// ---- exit codes ----------------------------------------------------------------

TEST_F(CliProgramTest, BadUsageIsExitOne)
{
    const SCliRun run = RunCli({"--unit", "9", "reset"});
    EXPECT_EQ(run.nExit, 1) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "bad value '9' for --unit")) << run.strErr;
    // Help that was asked for is a success and goes to standard output, unlike the usage error
    // above, which is reported on standard error.
    const SCliRun help = RunCli({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_TRUE(Has(help.strOut, "130  interrupted")) << help.strOut;
}

TEST_F(CliProgramTest, MissingPortIsExitTwoWithTheEnginesStatus)
{
    const SCliRun run = RunCli({"--port", "/dev/qv-no-such-tty", "reset"});
    EXPECT_EQ(run.nExit, 2) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "quorvane-cli: reset on /dev/qv-no-such-tty: Unable to open the serial port!"))
        << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "cannot be found")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "(Error: Comport)")) << run.strErr;
    // Cause, explanation and engine status share one line, so exactly one line feed is expected.
    EXPECT_EQ(CountOf(run.strErr, "\n"), 1) << run.strErr;
}

// The test plays the other program by holding an exclusive flock on the simulator's terminal while
// quorvane-cli tries to use it.
TEST_F(CliProgramTest, PortHeldByAnotherProgramIsExitTwo)
{
    StartSim();
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps this descriptor out of the programs the test starts.
    const int fd = open(m_sim.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of blocking the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const SCliRun run = RunCli(Args({"version"}));
    // Closing the descriptor gives up the lock, so this has to come after the run.
    close(fd);
    EXPECT_EQ(run.nExit, 2) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "in use by another program")) << run.strErr;
    // No received traffic in the trace: the refused program wrote nothing to a board that another
    // one was using.
    EXPECT_FALSE(Has(SimTrace(), "rx ")) << SimTrace();
}

TEST_F(CliProgramTest, NoBootloaderAfterFiveResetsIsExitThree)
{
    // A board that takes in what is sent and never answers, so the program has to go through its
    // full number of attempts.
    CFakeBoard deadBoard([](const std::string&) { return std::string(); });
    const SCliRun run = RunCli({"--port", deadBoard.Path(), "reset"});
    EXPECT_EQ(run.nExit, 3) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "no bootloader banner after 5 reset frames")) << run.strErr;
    // Five reset frames and five connect requests went out, as the dialog sends them.
    EXPECT_EQ(CountOf(deadBoard.Received(), "CON"), 5);
    // Reset frames are counted by a run of five bytes. Received() is read after the program has
    // ended, when it sends no more.
    EXPECT_EQ(CountOf(deadBoard.Received(), std::string("\x16\xC0\x01qs", 5)), 5);
}

TEST_F(CliProgramTest, BoardFallingSilentIsExitThreeAfterTheTimeout)
{
    const std::string strImage = WriteImage("image.hex", 800);
    StartSim({"--silent-after", "10"});
    const SCliRun run = RunCli(Args({"--timeout", "1", "reset", "flash", strImage}));
    EXPECT_EQ(run.nExit, 3) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "no answer from the board for 1 s while waiting for the answer to line 11 of")) << run.strErr;
    // An upper bound that leaves room for the reset and the ten answered lines on top of the 1 s
    // of silence.
    EXPECT_LT(run.dSeconds, 6.0);
}

TEST_F(CliProgramTest, MissingFileIsExitFourBeforeThePortIsTouched)
{
    StartSim();
    // This name is never written to the directory, so opening the file fails with the system's own
    // reason, which the message has to carry.
    const SCliRun run = RunCli(Args({"flash", m_dir.Path("nothing.hex")}));
    EXPECT_EQ(run.nExit, 4) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "quorvane-cli: flash " + m_dir.Path("nothing.hex") + " on " + m_sim.Path() +
                                    ": the file cannot be read (No such file or directory)")) << run.strErr;
    EXPECT_FALSE(Has(SimTrace(), "rx ")) << SimTrace();
}

TEST_F(CliProgramTest, FaultyRecordIsRefusedBeforeAnythingReachesTheBoard)
{
    WriteImage("image.hex", 320);
    m_lines[7].back() = m_lines[7].back() == 'F' ? 'E' : 'F';
    const std::string strBad = m_dir.Write("bad.hex", HexText(m_lines, "\n"));
    StartSim();
    // The faulty file stands in the middle of the chain, so the test can tell a check made up
    // front from one made when flash has its turn: in the second case the reset would already be
    // in the trace.
    const SCliRun run = RunCli(Args({"reset", "flash", strBad, "start"}));
    EXPECT_EQ(run.nExit, 4) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, strBad + ":8: error: checksum")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "nothing sent (--force sends it all the same)")) << run.strErr;
    // Every file is checked before the first command: not even the reset went out.
    const std::string strTrace = SimTrace();
    EXPECT_FALSE(Has(strTrace, "reset frame")) << strTrace;
    EXPECT_FALSE(Has(strTrace, "command fF")) << strTrace;
    EXPECT_FALSE(Has(strTrace, "command gG")) << strTrace;
}

TEST_F(CliProgramTest, ForcedFaultyRecordIsAnsweredByTheBoardWithExitFive)
{
    WriteImage("image.hex", 320);
    m_lines[7].back() = m_lines[7].back() == 'F' ? 'E' : 'F';
    const std::string strBad = m_dir.Write("bad.hex", HexText(m_lines, "\n"));
    StartSim();
    // The same damage as in the test before, but --force lets it through, so it is now the board
    // that finds the fault. That changes the exit from 4, a bad file, to 5, a refusal by the
    // board.
    const SCliRun run = RunCli(Args({"--force", "reset", "flash", strBad}));
    EXPECT_EQ(run.nExit, 5) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "sent all the same (--force)")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "quorvane-cli: flash " + strBad + " on " + m_sim.Path() +
                                    ": the board answered 'C' (checksum error) to line 8 of 21 (Error: Inv. CSUM)")) << run.strErr;
}

// A record after other text would reach the board as a comment, and its image
// would lack it: a fault of its line in check and flash, and one that no
// --force sends, since the download itself refuses it before "fF".
TEST_F(CliProgramTest, RecordOutOfPlaceIsRefusedWithOrWithoutForce)
{
    WriteImage("image.hex", 320);
    m_lines[4] = "rec" + m_lines[4];
    const std::string strBad = m_dir.Write("displaced.hex", HexText(m_lines, "\n"));
    const std::string strWhy = "the record starts after \"rec\": its ':' must be the first character of the line";
    StartSim();

    const SCliRun check = RunCli({"check", strBad});
    EXPECT_EQ(check.nExit, 4) << Describe(check);
    // Compared in full, so that the finding and the summary are the whole output and give the same
    // reason.
    EXPECT_EQ(check.strErr, strBad + ":5: error: " + strWhy + "\nquorvane-cli: check " + strBad +
                                ": 1 fault, at line 5: " + strWhy + "\n");

    const SCliRun flash = RunCli(Args({"reset", "flash", strBad}));
    EXPECT_EQ(flash.nExit, 4) << Describe(flash);
    EXPECT_TRUE(Has(flash.strErr, "quorvane-cli: flash " + strBad + " on " + m_sim.Path() + ": 1 fault, at line 5: " +
                                      strWhy + "; nothing sent\n")) << flash.strErr;

    const SCliRun forced = RunCli(Args({"--force", "reset", "flash", strBad}));
    EXPECT_EQ(forced.nExit, 4) << Describe(forced);
    EXPECT_TRUE(Has(forced.strErr, "quorvane-cli: flash " + strBad + " on " + m_sim.Path() + ": line 5 of the HEX file " +
                                       strBad + ": " + strWhy + "; nothing sent (Error)\n")) << forced.strErr;
    const std::string strTrace = SimTrace();
    // The trace covers both flash runs. The reset belongs to the forced one, which got past the
    // file check and was stopped before the download command; the run without --force ended before
    // its first command.
    EXPECT_TRUE(Has(strTrace, "reset frame")) << strTrace;
    EXPECT_FALSE(Has(strTrace, "command fF")) << strTrace;
}

TEST_F(CliProgramTest, RefusedDownloadStartIsExitFive)
{
    const std::string strImage = WriteImage("image.hex", 64);
    // The refusal concerns the start of the download, so the file is a good one and no record has
    // been sent when the program gives up.
    StartSim({"--refuse-download", "1"});
    const SCliRun run = RunCli(Args({"reset", "flash", strImage}));
    EXPECT_EQ(run.nExit, 5) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "the bootloader refused the download: it answered \">\" to \"fF\" (Error)"))
        << run.strErr;
}

// A board whose bootloader comes back when asked to start the application.
TEST_F(CliProgramTest, StartAnsweredByTheBootloaderIsRefusedWithExitFive)
{
    // Holds input not yet matched, since a command may arrive in pieces: "CO" waits here until "N"
    // completes it. The answer function keeps a reference to it and runs on the board's own
    // thread, so it is declared before the board and outlives it.
    std::string strPending;
    CFakeBoard board([&strPending](const std::string& strIn) {
        strPending += strIn;
        std::string strOut;
        for (;;) {
            // Connect and start get the same banner and prompt. That is right for "CON", but after
            // "gG" it means that the bootloader is back where the application was expected.
            if (strPending.rfind("CON", 0) == 0 || strPending.rfind("gG", 0) == 0) {
                strOut += "[BTL-ZR]\r\n:>";
                // Removes just the command that matched, three characters for "CON" and two for
                // "gG", so that anything behind it is handled on the next turn of the loop.
                strPending.erase(0, strPending[0] == 'C' ? 3 : 2);
            } else if (strPending.rfind("iI", 0) == 0) {
                strOut += "\r\n:>";
                strPending.erase(0, 2);
            } else if (strPending.size() >= 3 || (!strPending.empty() && !std::strchr("CgiO", strPending[0]))) {
                // Drops one character that cannot lead to a command: either three are there and
                // none of the commands matched, or the first is not among the characters kept for
                // more input. A reset frame's leading byte 16 goes at once, while "gX" waits for a
                // third character and is then dropped piece by piece.
                strPending.erase(0, 1);
            } else {
                // What is left may be the beginning of a command, or nothing at all. The replies
                // gathered so far go out, and the rest waits for the next text.
                return strOut;
            }
        }
    });
    const SCliRun run = RunCli({"--port", board.Path(), "--timeout", "3", "connect", "start"});
    EXPECT_EQ(run.nExit, 5) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "quorvane-cli: start on " + board.Path() +
                                    ": the board refused: its bootloader announced itself instead of the application"))
        << run.strErr;
}

// One signal, with the name the message must give it and the exit status expected.
struct SSignalCase {
    const char* szName;
    int nSignal;
    const char* szSignalName;
    int nExit;
};

class CliInterruptTest : public CliProgramTest, public ::testing::WithParamInterface<SSignalCase> {};

// A slow download (an erase pause on every fourth record) is stopped cleanly:
// 128 + the signal's number (130, 143, 129 for a hang-up) soon after the signal, and the port is free again at once. While it
// runs, a second programmer cannot have the port.
TEST_P(CliInterruptTest, StopsADownloadCleanlyWithTheSignalsExit)
{
    // 4000 bytes are 250 data records and an end record. With a pause on every 64 bytes, the
    // download is long enough for a second program to run in the middle of it.
    const std::string strImage = WriteImage("image.hex", 4000);
    StartSim({"--page-size", "64", "--page-delay", "90"});
    CCliChild first(Args({"reset", "flash", strImage}));
    // Waiting for the 10 % line makes sure that records are being exchanged when the signal comes,
    // and leaves most of the file to send. "100 %" does not contain this text, so it cannot match
    // by mistake.
    ASSERT_TRUE(first.WaitForErr("10 %\n", 20s));

    // This run has to finish before the signal is sent, because it depends on the first program
    // still holding the port.
    const SCliRun second = RunCli(Args({"version"}));
    EXPECT_EQ(second.nExit, 2) << Describe(second);
    EXPECT_TRUE(Has(second.strErr, "in use by another program")) << second.strErr;

    first.Signal(GetParam().nSignal);
    const SCliRun run = first.Finish(20s);
    EXPECT_EQ(run.nExit, GetParam().nExit) << Describe(run);
    EXPECT_LT(run.dSecondsAfterSignal, 1.5);
    EXPECT_TRUE(Has(run.strErr, std::string("interrupted (") + GetParam().szSignalName +
                                    ") while waiting for the board's answer to line")) << run.strErr;
    // Without this check, a download that had finished before the signal took effect could go
    // unnoticed.
    EXPECT_FALSE(Has(run.strErr, "100 %")) << run.strErr;

    // A complete run on the same simulator shows that the port was released and that the board,
    // left in the middle of a download, can be reset and used again.
    const SCliRun after = RunCli(Args({"reset", "version"}));
    EXPECT_EQ(after.nExit, 0) << Describe(after);
}

// The statuses follow 128 + n: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest,
                         ::testing::Values(SSignalCase{"CtrlC", SIGINT, "SIGINT", 130},
                                           SSignalCase{"Terminate", SIGTERM, "SIGTERM", 143},
                                           SSignalCase{"HangUp", SIGHUP, "SIGHUP", 129}),
                         [](const auto& info) { return std::string(info.param.szName); });

// ---- output forms ----------------------------------------------------------------

TEST_F(CliProgramTest, ProgressIsPlainPercentLinesWhenStandardErrorIsNoTerminal)
{
    const std::string strImage = WriteImage("image.hex", 2000);
    StartSim();
    const SCliRun run = RunCli(Args({"reset", "flash", strImage}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    std::string strPercents;
    // Builds the eleven lines from 0 % to 100 % as one block. Looking for it whole requires them
    // in order with nothing in between, and the count below rules out further ones.
    for (int n = 0; n <= 100; n += 10)
        strPercents += std::to_string(n) + " %\n";
    EXPECT_TRUE(Has(run.strErr, strPercents)) << run.strErr;
    EXPECT_EQ(CountOf(run.strErr, " %\n"), 11) << run.strErr;
}

// The form that came before --json: the same events on standard output.
TEST_F(CliProgramTest, ProgressJsonStandsForTheJsonOption)
{
    const std::string strImage = WriteImage("image.hex", 2000);
    // At line speed, so that the download lasts long enough for many samples.
    StartSim({"--baud", "115200"});
    const SCliRun run = RunCli(Args({"--progress", "json", "reset", "flash", strImage}));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_TRUE(Has(run.strOut, "{\"event\":\"progress\",")) << run.strOut;
    // Searched as one piece, so the order of the fields matters as well as their values. 2000
    // bytes make 126 lines, the end record included.
    EXPECT_TRUE(Has(run.strOut, "\"command\":\"flash\",\"status\":\"ok\",\"exit\":0,\"cause\":\"none\",\"message\":\"\","
                                "\"lines_sent\":" + std::to_string(m_lines.size()) +
                                ",\"lines_total\":" + std::to_string(m_lines.size()))) << run.strOut;
    // Choosing JSON replaces the percent lines, and its events must not turn up on standard error
    // either.
    EXPECT_FALSE(Has(run.strErr, " %\n")) << run.strErr;
    EXPECT_FALSE(Has(run.strErr, "{")) << run.strErr;
}

TEST_F(CliProgramTest, ProgressIsABarOnATerminal)
{
    const std::string strImage = WriteImage("image.hex", 2000);
    StartSim({"--page-delay", "10", "--baud", "115200"});
    SCliRunOptions options;
    // The bar is chosen because standard error is a terminal; the command line itself asks for no
    // progress form.
    options.bStderrTerminal = true;
    const SCliRun run = RunCli(Args({"reset", "flash", strImage}), options);
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    const std::string strTotal = std::to_string(m_lines.size());
    EXPECT_TRUE(Has(run.strErr, "\rflash [")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "] 100 %  " + strTotal + "/" + strTotal + " lines  ")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, " lines/s  ")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, " left")) << run.strErr;
    // The bar is redrawn in place after a carriage return, so several occurrences prove that it
    // moved and was not just printed once at the end.
    EXPECT_GT(CountOf(run.strErr, "\rflash ["), 2) << run.strErr;
    EXPECT_FALSE(Has(run.strErr, "\n10 %")) << run.strErr;
}

TEST_F(CliProgramTest, VerboseWritesTheTrafficOnStandardErrorAndQuietWritesNothing)
{
    const std::string strImage = WriteImage("image.hex", 100);
    StartSim();
    const SCliRun verbose = RunCli(Args({"--verbose", "reset", "version"}));
    ASSERT_EQ(verbose.nExit, 0) << Describe(verbose);
    // Each text is looked up by itself, so their order is not checked. The doubled backslashes
    // stand for a visible \r\n: the trace writes the board's control characters as escapes and
    // keeps each entry on one line.
    for (const char* szText : {" log    Serial port opened...\n", " log    Reset backplane...\n", " tx     reset frame 16 C0 ",
                               " log    Connect to bootloader...\n", " tx     CON\n", " rx     [BTL-ZR]\\r\\n",
                               " log    Bootloader found...\n", " log    Prompt.\n", " tx     vV\n",
                               " rx     v\\r\\n[ZR-2.07-SIM]\\r\\n:>\n", " log    Get Version: \n", " log    ZR-2.07-SIM\n"})
        EXPECT_TRUE(Has(verbose.strErr, szText)) << szText << "\n" << verbose.strErr;
    // Standard output keeps its data.
    EXPECT_EQ(verbose.strOut, "ZR-2.07-SIM\n");

    // The same simulator serves a second run, now with commands that have no data to print, so
    // with --quiet both outputs must be empty and the exit code alone tells of success.
    const SCliRun quiet = RunCli(Args({"--quiet", "reset", "flash", strImage, "start"}));
    EXPECT_EQ(quiet.nExit, 0) << Describe(quiet);
    EXPECT_EQ(quiet.strErr, "");
    EXPECT_EQ(quiet.strOut, "");
}

}  // namespace
