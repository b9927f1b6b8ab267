// quorvane-cli's record of a session (--log, --verbose), its default port
// from QUORVANE_PORT, getopt's forms on a real run, the file check before
// anything reaches the board, and the version and port list it answers with.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "CliBenchKit.h"
#include "PortScan.h"

using namespace std::chrono_literals;

namespace {

// The bytes behind a "tx" record: the engine's escapes undone, the reset frame's hex read back.
std::string Unescape(const std::string& strText)
{
    // The prefix "reset frame" is 11 characters, so the hex starts at index 12, after one
    // separator. Steps of three pass two digits and the blank behind them: "reset frame 16 C0" is
    // read at 12 and 15 and gives two bytes. The bound n + 1 keeps a lone last digit from being
    // read as a byte.
    if (strText.rfind("reset frame", 0) == 0) {
        std::string strBytes;
        for (std::size_t n = 12; n + 1 < strText.size(); n += 3)
            strBytes += static_cast<char>(std::stoi(strText.substr(n, 2), nullptr, 16));
        return strBytes;
    }
    std::string strBytes;
    for (std::size_t n = 0; n < strText.size(); ++n) {
        // A backslash that ends the text has no letter to escape and is kept as it stands.
        if (strText[n] != '\\' || n + 1 >= strText.size()) {
            strBytes += strText[n];
            continue;
        }
        // The index moves onto the letter behind the backslash. For "\x1b" the two digits after
        // the x are read and n skips them, so the loop's own step lands on the next character. The
        // last branch takes the letter itself, which turns a doubled backslash into one.
        const char c = strText[++n];
        if (c == 'r')
            strBytes += '\r';
        else if (c == 'n')
            strBytes += '\n';
        else if (c == 'x')
            strBytes += static_cast<char>(std::stoi(strText.substr(n + 1, 2), nullptr, 16)), n += 2;
        else
            strBytes += c;
    }
    return strBytes;
}

// One log line without its time. The text stays escaped as the log has it; Joined undoes that
// where bytes are wanted.
struct SRecord {
    std::string strTag;
    std::string strText;
};

// The records of a log, every line checked for its form: date, time to the
// millisecond with its offset from UTC, a known tag, the text.
std::vector<SRecord> ReadLog(const std::string& strLog, std::string& strProblems)
{
    // The blanks between tag and text belong to neither group, so short and long tags yield their
    // text alike however the column is padded.
    static const std::regex LINE(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) (\S+) *(.*)$)");
    // A new tag in the log must be entered here too, or its lines are reported as no records.
    static const std::set<std::string> TAGS = {"begin", "step", "tx",   "rx",   "state",  "flag",
                                               "port",  "error", "log", "cli", "fail", "result"};
    std::vector<SRecord> records;
    std::string strLastTime;
    for (const std::string& strLine : SplitLines(strLog)) {
        std::smatch match;
        if (!std::regex_match(strLine, match, LINE) || TAGS.count(match[2]) == 0) {
            // Problems are gathered rather than asserted, so a caller comparing the string with ""
            // sees every bad line at once. A bad line also leaves the last time untouched.
            strProblems += "not a record: " + strLine + "\n";
            continue;
        }
        // Comparing as text is comparing by time, since the fields have fixed widths and run from
        // year to millisecond; this holds while the offset stays the same. Equal times pass,
        // because only a smaller one is reported.
        if (match[1].str() < strLastTime)
            strProblems += "time goes back: " + strLine + "\n";
        strLastTime = match[1];
        records.push_back({match[2], match[3]});
    }
    return records;
}

// Concatenating in log order makes the result independent of how the traffic was cut into records:
// a prompt split over two "rx" records is still found whole.
std::string Joined(const std::vector<SRecord>& records, const std::string& strTag)
{
    std::string strBytes;
    for (const SRecord& record : records) {
        if (record.strTag == strTag)
            strBytes += Unescape(record.strText);
    }
    return strBytes;
}

class CliLogProgramTest : public CliBenchTest {};

// Two runs append to one log: every byte that reached the board is in it,
// HEX lines as their text, the reset frame in hex, and each run's result.
TEST_F(CliLogProgramTest, LogHoldsEveryByteSentWithItsTimeAndEachRunsResult)
{
    // WriteImage fills this with the image's HEX lines. Their number also places the fault: the
    // simulator counts lines across both runs, so an image of 11 lines would give "14:C".
    std::vector<std::string> lines;
    const std::string strImage = WriteImage("image.hex", 160, lines);
    const std::string strLog = m_dir.Path("session.log");
    // The second download's third line is answered "C".
    StartSim({"--reply-char", std::to_string(lines.size() + 3) + ":C"});
    // The two runs differ in how they pass --log and the port, so both the separate and the "="
    // form are tried against a real file. One simulator serves both, and what it received
    // therefore spans both.
    const SCliRun good = RunCli({"--log", strLog, "--port", m_sim.Path(), "reset", "flash", strImage});
    ASSERT_EQ(good.nExit, 0) << Describe(good);
    const SCliRun bad = RunCli({"--log=" + strLog, "-p", m_sim.Path(), "flash", strImage});
    ASSERT_EQ(bad.nExit, 5) << Describe(bad);

    std::string strProblems;
    const std::vector<SRecord> records = ReadLog(CTempDir::Read(strLog), strProblems);
    EXPECT_EQ(strProblems, "");
    // Equality in both directions: a byte sent but not logged fails here, and so does a byte
    // logged but never received.
    EXPECT_EQ(Joined(records, "tx"), BoardReceived());
    std::vector<std::string> txLines;
    for (const SRecord& record : records) {
        // Indexing an empty text is allowed and yields a null character, so such a record is
        // simply passed over.
        if (record.strTag == "tx" && record.strText[0] == ':')
            txLines.push_back(record.strText);
    }
    // The failed second download adds lines of its own, hence "at least". The first lines.size()
    // entries are those of the good run, and the assertion keeps the indexing below in range.
    ASSERT_GE(txLines.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(txLines[i], lines[i] + "\\n");  // the engine ends a line with LF alone

    // Two runs must leave begin, result, begin, result in this order. A second run that truncated
    // the log instead of appending would leave two entries, not four.
    std::vector<std::string> ends;
    for (const SRecord& record : records) {
        if (record.strTag == "begin" || record.strTag == "result")
            ends.push_back(record.strTag + " " + record.strText);
    }
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_TRUE(Has(ends[0], "begin quorvane-cli ")) << ends[0];
    EXPECT_EQ(ends[1], "result exit 0, cause none");
    // The last line on standard error starts with "quorvane-cli: ", 14 characters, which the log's
    // result record does not carry; substr(14) cuts them off before the comparison.
    const std::string strFailure = SplitLines(bad.strErr).back();
    EXPECT_EQ(ends[3], "result exit 5, cause board-error: " + strFailure.substr(14)) << bad.strErr;
    EXPECT_TRUE(Has(strFailure, "the board answered 'C' (checksum error) to line 3 of ")) << strFailure;
    EXPECT_TRUE(Has(Joined(records, "tx"), std::string("\x16\xC0\x01qs", 5)));
    EXPECT_TRUE(Has(Joined(records, "rx"), "[BTL-ZR]\r\n:>"));
}

TEST_F(CliLogProgramTest, VerboseShowsTheLogsTrafficOnStandardErrorAndLeavesStdoutToData)
{
    StartSim();
    const std::string strLog = m_dir.Path("session.log");
    const SCliRun run = RunCli({"-v", "--log", strLog, "-p", m_sim.Path(), "reset", "version"});
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_EQ(run.strOut, "ZR-2.07-SIM\n");
    std::string strProblems;
    std::vector<std::string> logged;
    // Only the three tags that the terminal pattern below also picks are kept, so the two lists
    // can be compared entry by entry.
    for (const SRecord& record : ReadLog(CTempDir::Read(strLog), strProblems)) {
        if (record.strTag == "tx" || record.strTag == "rx" || record.strTag == "log")
            logged.push_back(record.strTag + " " + record.strText);
    }
    std::vector<std::string> shown;
    // The terminal shows seconds with three decimals where the log has date and offset. Both sides
    // are reduced to tag, one blank and text, so neither clock nor padding matters.
    static const std::regex LINE(R"(^ *\d+\.\d{3} (tx|rx|log) +(.*)$)");
    for (const std::string& strLine : SplitLines(run.strErr)) {
        std::smatch match;
        if (std::regex_match(strLine, match, LINE))
            shown.push_back(match[1].str() + " " + match[2].str());
    }
    EXPECT_EQ(shown, logged);
    // Two empty lists would be equal as well; this makes sure there was traffic to compare.
    EXPECT_GT(shown.size(), 6u);
    // Steps by their names, for people: not "state 3, status 102".
    EXPECT_TRUE(Has(run.strErr, " state  WAIT_FOR_COMMAND, status ")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, " state  CHECK_BOOTLOADER_VERSION_WAIT4REPLY, status busy\n")) << run.strErr;
    EXPECT_FALSE(std::regex_search(run.strErr, std::regex(R"(state +\d)"))) << run.strErr;
}

// The log's times say their zone: the offset of the local time from UTC.
TEST_F(CliLogProgramTest, LogTimesCarryTheirOffsetFromUtc)
{
    // TZ counts hours west of UTC as positive, so its sign is the reverse of the offset shown:
    // "<+0530>-5:30" lies east and must be logged as +05:30.
    struct SZone {
        const char* szTz;
        const char* szOffset;
    };
    const char* pszSaved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. After that the
    // pointer serves only to tell a variable that was unset from one that was empty.
    const std::string strSaved = pszSaved ? pszSaved : "";
    for (const SZone& zone : {SZone{"UTC0", "+00:00"}, SZone{"<+0530>-5:30", "+05:30"}, SZone{"<-03>3", "-03:00"}}) {
        setenv("TZ", zone.szTz, 1);
        // A log per zone keeps the lines of one round from satisfying the pattern of the next.
        const std::string strLog = m_dir.Path(std::string("zone") + zone.szOffset + ".log");
        const SCliRun run = RunCli({"--log", strLog, "ports"});
        EXPECT_EQ(run.nExit, 0) << Describe(run);
        const std::string strText = CTempDir::Read(strLog);
        // The raw string ends in a backslash on purpose: it escapes the sign that opens the
        // offset. Without it the "+" of "+05:30" would be read as a repetition.
        EXPECT_TRUE(std::regex_search(strText, std::regex(std::string(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\)") +
                                                           zone.szOffset + " begin ")))
            << strText;
    }
    // The variable belongs to the whole test process, so later tests need it back. The checks in
    // the loop are EXPECTs, which do not leave the function, so a failed one still gets here.
    if (pszSaved)
        setenv("TZ", strSaved.c_str(), 1);
    else
        unsetenv("TZ");
}

// A file that cannot be downloaded is found before the reset goes out.
TEST_F(CliLogProgramTest, NothingReachesTheBoardWhenAFileOfTheChainIsUnfit)
{
    std::vector<std::string> lines;
    const std::string strImage = WriteImage("image.hex", 64, lines);
    StartSim();
    // The second chain is the strictest: its reset, version and first image are fine and only the
    // last file is unfit, yet nothing may be sent. The last chain fails on its log file instead,
    // which has exit code 1 rather than 4.
    const std::vector<std::vector<std::string>> chains = {
        {"reset", "flash", m_dir.Path("missing.hex")},
        {"reset", "version", "flash", strImage, "eeprom", "/dev/zero"},
        {"connect", "check", m_dir.Path("missing.hex")},
        {"--log", "/nonexistent/qv/session.log", "reset"},
    };
    for (const std::vector<std::string>& chain : chains) {
        std::vector<std::string> args = {"--port", m_sim.Path()};
        args.insert(args.end(), chain.begin(), chain.end());
        const SCliRun run = RunCli(args);
        EXPECT_EQ(run.nExit, chain[0] == "--log" ? 1 : 4) << Describe(run);
        EXPECT_EQ(SplitLines(run.strErr).size(), 1u) << run.strErr;
    }
    // Bytes still under way get time to arrive; without the pause an empty record could just mean
    // it was read too early.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BoardReceived(), "");
}

// Clearing the variable in the destructor covers a test that ends early on an assertion, so no
// later test inherits a port from here.
class CliEnvironmentPortTest : public CliBenchTest {
protected:
    ~CliEnvironmentPortTest() override { unsetenv("QUORVANE_PORT"); }
};

TEST_F(CliEnvironmentPortTest, QuorvanePortIsTheDefaultAndAGivenPortWins)
{
    StartSim();
    struct SCase {
        const char* szCase;
        std::string strEnvironment;
        std::vector<std::string> args;
        int nExit;
        const char* szErrHas;
    };
    // In the second and third case the environment names a device that does not exist, so success
    // proves that the given port won. "-qp" joins a flag and an option whose value follows without
    // a blank.
    const SCase cases[] = {
        {"the environment's port", m_sim.Path(), {"version"}, 0, ""},
        {"--port before the environment", "/dev/qv-no-such-tty", {"--port", m_sim.Path(), "version"}, 0, ""},
        {"-p attached, before the environment", "/dev/qv-no-such-tty", {"-qp" + m_sim.Path(), "version"}, 0, ""},
        {"a bad environment port says where it came from", "/dev/qv-no-such-tty", {"version"}, 2,
         "version on /dev/qv-no-such-tty: Unable to open the serial port! The device /dev/qv-no-such-tty cannot be "
         "found (No such file or directory); the port was taken from QUORVANE_PORT (Error: Comport)"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        setenv("QUORVANE_PORT", c.strEnvironment.c_str(), 1);
        const SCliRun run = RunCli(c.args);
        EXPECT_EQ(run.nExit, c.nExit) << Describe(run);
        EXPECT_TRUE(Has(run.strErr, c.szErrHas)) << run.strErr;
        if (c.nExit == 0) {
            EXPECT_EQ(run.strOut, "ZR-2.07-SIM\n");
        }
    }
}

TEST(CliAnswersTest, ProgramsTellTheirVersionAndThePortsOfThisMachine)
{
    // The third form puts -V behind a command: the version is printed and the run ends with 0,
    // though no port is given for the reset.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-V"}, {"reset", "-V"}}) {
        const SCliRun run = RunCli(args);
        EXPECT_EQ(run.nExit, 0);
        EXPECT_TRUE(std::regex_match(run.strOut, std::regex("quorvane-cli \\d+\\.\\d+\\.\\d+\n"))) << run.strOut;
    }
    // The simulator's own version, not the one its board reports.
    std::FILE* pSim = popen(QV_SIM_BINARY " --version", "r");
    ASSERT_NE(pSim, nullptr);
    char szLine[128] = {};
    // fgets keeps the newline, which the pattern below requires.
    ASSERT_NE(std::fgets(szLine, sizeof szLine, pSim), nullptr);
    EXPECT_EQ(pclose(pSim), 0);
    EXPECT_TRUE(std::regex_match(std::string(szLine), std::regex("backplane-sim \\d+\\.\\d+\\.\\d+\n"))) << szLine;

    // The expected list comes from a scan in this process, so the test holds on a machine with
    // whatever ports it has; without ports the output must be empty. A device plugged in between
    // the two scans would make them differ.
    std::string strExpected;
    for (const SPortInfo& port : CPortScan().Scan())
        strExpected += DescribePort(port) + "\n";
    const SCliRun ports = RunCli({"ports"});
    EXPECT_EQ(ports.nExit, 0) << Describe(ports);
    EXPECT_EQ(ports.strOut, strExpected);
}

}  // namespace
