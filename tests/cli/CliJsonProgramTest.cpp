// quorvane-cli --json as a program: for every command and for every way a run
// ends, standard output holds JSON lines and nothing else, each read by a
// strict parser and held against the README's rules (JsonRun.h), and the
// result names the failure that standard error tells in words.
#include <csignal>

#include "CliBenchKit.h"
#include "JsonRun.h"
#include "PortAuto.h"

using namespace std::chrono_literals;

namespace {

// Runs quorvane-cli with --json, mostly against a simulated board, and checks its exit code, its
// JSON events and its standard error against each other. The table CASES feeds one parameterized
// test, which writes the HEX files, starts the simulator if the case needs one, puts the arguments
// together and reads the output back with ReadJsonRun. Two further tests look at the figures and
// texts inside the events. The simulator has to be started before its path is asked for, since
// that path goes into the arguments.
enum class EPort { SIM, MISSING, AUTO };

// One row of CASES. The rows are filled by position, so a new field belongs at the end with a
// default, as bInterrupt has.
struct SJsonCase {
    const char* szName;
    // Used only with EPort::SIM; the other two kinds start no simulator.
    std::vector<std::string> simArgs;
    EPort ePort;
    // "IMAGE", "SMALL", "BAD" and "MISSING" stand for files of the test.
    std::vector<std::string> args;
    int nExit;
    const char* szCause;
    std::vector<const char*> mustHave;  // events that the run must show
    bool bInterrupt = false;            // SIGINT once the download is under way
};

// GoogleTest finds this by its name and prints the case's name instead of the bytes of the struct.
void PrintTo(const SJsonCase& c, std::ostream* os) { *os << c.szName; }

class CliJsonProgramTest : public CliBenchTest, public ::testing::WithParamInterface<SJsonCase> {};

TEST_P(CliJsonProgramTest, StandardOutputIsEventsOnlyAndTheResultNamesTheCause)
{
    const SJsonCase& c = GetParam();
    // Checked before anything runs, because with one USB port present the program would open a
    // real device and reset it.
    if (c.ePort == EPort::AUTO && ResolveAutoPort(CPortScan()).Found())
        GTEST_SKIP() << "this machine has exactly one USB serial port: auto would take it";
    std::vector<std::string> lines;
    const std::string strImage = WriteImage("image.hex", 1200, lines);
    std::vector<std::string> small;
    const std::string strSmall = WriteImage("small.hex", 100, small);
    std::vector<std::string> bad = small;
    // The last digit of a HEX record belongs to its checksum. Changing it, say from 7 to 0 or from
    // 0 to 1, keeps the record's form but makes the sum wrong. The conditional makes sure that the
    // digit really changes.
    bad[2].back() = bad[2].back() == '0' ? '1' : '0';
    std::string strBadText;
    for (const std::string& strLine : bad)
        strBadText += strLine + "\n";
    const std::string strBad = m_dir.Write("bad.hex", strBadText);

    // Two seconds keep the cases with a silent or deaf board short.
    std::vector<std::string> args = {"--json", "--timeout", "2"};
    if (c.ePort == EPort::SIM) {
        StartSim(c.simArgs);
        args.insert(args.end(), {"--port", m_sim.Path()});
    } else {
        args.insert(args.end(), {"--port", c.ePort == EPort::AUTO ? "auto" : "/dev/qv-no-such-tty"});
    }
    for (const std::string& strArg : c.args) {
        // The four placeholders become paths in this test's own directory; every other argument
        // goes through as it stands.
        args.push_back(strArg == "IMAGE"     ? strImage
                       : strArg == "SMALL"   ? strSmall
                       : strArg == "BAD"     ? strBad
                       : strArg == "MISSING" ? m_dir.Path("missing.hex")
                                             : strArg);
    }
    SCliRunOptions options;
    // The signal waits until standard error tells that the bootloader answered. The interrupted
    // case also slows the board's pages, so that the download is still running when the signal
    // comes.
    if (c.bInterrupt)
        options.signalWhen = [](const std::string& strErr) { return Has(strErr, "reset: bootloader"); };
    const SCliRun run = RunCli(args, options);
    ASSERT_FALSE(run.bTimedOut) << Describe(run);
    EXPECT_EQ(run.nExit, c.nExit) << Describe(run);

    const SJsonRun json = ReadJsonRun(run.strOut, run.nExit);
    EXPECT_EQ(json.strProblems, "") << run.strOut;
    // Stops here if there is no event, as back() on an empty list is undefined.
    ASSERT_FALSE(json.events.empty()) << Describe(run);
    const CJsonLine& result = json.events.back();
    EXPECT_EQ(result.Text("cause"), c.szCause) << run.strOut;
    // Each named event must occur at least once; neither its place nor its count matters here.
    for (const char* szEvent : c.mustHave)
        EXPECT_FALSE(json.Of(szEvent).empty()) << szEvent << "\n" << run.strOut;
    // The message is the failure line that standard error gives.
    if (run.nExit != 0) {
        EXPECT_TRUE(Has(run.strErr, "quorvane-cli: " + result.Text("message"))) << Describe(run);
    }
}

// The exit codes go by kind: 1 for usage or the log file, 2 for the port, 3 for a board that does
// not answer, 4 for a file, 5 for a wrong answer from the board, and 130 for SIGINT, which is 128
// + 2.
const SJsonCase CASES[] = {
    {"EveryCommandSucceeds", {"--baud", "115200"}, EPort::SIM,
     {"reset", "version", "flash", "IMAGE", "eeprom", "SMALL", "check", "IMAGE", "start", "ports"}, 0, "none",
     {"version", "progress", "end"}},
    {"BoardAnswersAChecksumError", {"--reply-char", "8:C"}, EPort::SIM, {"reset", "flash", "IMAGE"}, 5,
     "board-error", {}},
    {"MissingFileAfterAReset", {}, EPort::SIM, {"reset", "flash", "MISSING"}, 4, "file", {}},
    {"FaultyRecord", {}, EPort::SIM, {"reset", "flash", "BAD"}, 4, "file-check", {"finding"}},
    {"CheckOfAFaultyFile", {}, EPort::SIM, {"check", "BAD"}, 4, "file-check", {"finding"}},
    {"NoSuchPort", {}, EPort::MISSING, {"version"}, 2, "port-open", {}},
    {"DeviceVanishes", {"--hangup-after", "10"}, EPort::SIM, {"reset", "flash", "IMAGE"}, 2, "device-gone", {}},
    {"BoardFallsSilent", {"--silent-after", "5"}, EPort::SIM, {"reset", "flash", "IMAGE"}, 3, "no-response", {}},
    {"DeadBoard", {"--deaf"}, EPort::SIM, {"reset"}, 3, "no-bootloader", {}},
    {"EarlyOk", {"--ok-after", "4"}, EPort::SIM, {"reset", "flash", "IMAGE"}, 5, "early-ok", {}},
    {"BadUsage", {}, EPort::MISSING, {"--unit", "9", "reset"}, 1, "usage", {}},
    {"LogThatCannotBeOpened", {}, EPort::SIM, {"--log", "/nonexistent/qv/x.log", "reset"}, 1, "log-file", {}},
    {"NoSingleUsbPortForAuto", {}, EPort::AUTO, {"reset"}, 2, "port-auto", {}},
    {"InterruptedDownload", {"--baud", "115200", "--page-delay", "50", "--page-size", "64"}, EPort::SIM,
     {"reset", "flash", "IMAGE"}, 130, "interrupted", {}, true},
};

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Runs, CliJsonProgramTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.szName); });

class CliJsonFactsTest : public CliBenchTest {};

// The engine counts a transfer's lines only from its loader's first state:
// a second download must not show the first one's figures meanwhile.
TEST_F(CliJsonFactsTest, EveryDownloadShowsItsOwnFiguresAndTheBoardsWords)
{
    std::vector<std::string> big;
    std::vector<std::string> small;
    // The two images differ in size so that their line totals differ; with equal ones, stale
    // figures would go unnoticed.
    const std::string strBig = WriteImage("big.hex", 1600, big);
    const std::string strSmall = WriteImage("small.hex", 800, small);
    StartSim({"--baud", "115200", "--version-text", "BL \x01\xE9"});
    const SCliRun run = RunCli({"--json", "--port", m_sim.Path(), "reset", "flash", strBig, "version", "flash", strSmall});
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    const SJsonRun json = ReadJsonRun(run.strOut, run.nExit);
    ASSERT_EQ(json.strProblems, "") << run.strOut;

    for (const CJsonLine* pProgress : json.Of("progress")) {
        // Steps count from 1: reset, flash, version, flash. Step 2 is therefore the big image, and
        // the only other download is step 4.
        const std::size_t nTotal = pProgress->Int("step") == 2 ? big.size() : small.size();
        EXPECT_EQ(pProgress->Int("lines_total"), static_cast<long long>(nTotal)) << pProgress->Text("t");
    }
    // Without this the loop above would also pass on a run that showed no progress at all.
    EXPECT_GE(json.Of("progress").size(), 4u) << run.strOut;
    const std::vector<const CJsonLine*> ends = json.Of("end");
    // One end event for each of the four commands, so index 3 is the second download.
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[3]->Int("lines_sent"), static_cast<long long>(small.size()));
    EXPECT_EQ(ends[3]->Int("lines_total"), static_cast<long long>(small.size()));
    // The board's bytes as their Latin-1 characters; nothing of them on a bare line.
    ASSERT_EQ(json.Of("version").size(), 1u);
    // The byte E9 is é in Latin-1, which is C3 A9 in UTF-8. The control character 01 comes back as
    // itself.
    EXPECT_EQ(json.Of("version")[0]->Text("text"), "BL \x01\xC3\xA9");
}

TEST_F(CliJsonFactsTest, AFailureCarriesTheBoardsReplyAndLine)
{
    std::vector<std::string> lines;
    const std::string strImage = WriteImage("image.hex", 600, lines);
    // The board answers the twelfth line with "P"; the line number, the reply and the message
    // below all follow from this.
    StartSim({"--reply-char", "12:P"});
    const SCliRun run = RunCli({"--json", "--port", m_sim.Path(), "connect", "flash", strImage});
    ASSERT_EQ(run.nExit, 5) << Describe(run);
    const SJsonRun json = ReadJsonRun(run.strOut, run.nExit);
    ASSERT_EQ(json.strProblems, "") << run.strOut;
    // The last end event is that of the download, the step at which the run stopped.
    const CJsonLine& end = *json.Of("end").back();
    EXPECT_EQ(end.Text("reply"), "P");
    EXPECT_EQ(end.Int("line"), 12);
    EXPECT_TRUE(Has(end.Text("message"), "the board answered 'P' (address outside memory) to line 12 of " +
                                             std::to_string(lines.size())))
        << end.Text("message");
}

}  // namespace
