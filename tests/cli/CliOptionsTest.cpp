// The command line: what runs, and what is bad usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliCommandTable.h"
#include "CliOptions.h"

namespace {

// What one call of the parser leaves behind, kept together so that a test can check the verdict,
// the options and the reason for a refusal from one value.
struct SParse {
    ECliParse eResult;
    CCliOptions options;
    std::string strError;
};

// The program's name takes the place of argv[0], so Parse({"reset"}) hands over two arguments.
// Unlike the argv of main, no null pointer follows the last one: the count alone bounds the array.
SParse Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "quorvane-cli");
    SParse parse;
    parse.eResult = ParseCliOptions(static_cast<int>(args.size()), args.data(), parse.options, parse.strError);
    return parse;
}

TEST(CliOptionsTest, DefaultsAreTheDialogsButThePort)
{
    const SParse parse = Parse({"reset"});
    ASSERT_EQ(parse.eResult, ECliParse::RUN);
    EXPECT_EQ(parse.options.m_strPort, "auto");  // the one USB serial port: a first run just works
    // Tells the default from a port the user gave.
    EXPECT_TRUE(parse.options.m_bPortDefault);
    EXPECT_EQ(parse.options.m_nUnit, 0);
    EXPECT_DOUBLE_EQ(parse.options.m_dTimeoutSeconds, 10.0);
    EXPECT_EQ(parse.options.m_eProgress, EProgressForm::AUTO);
    EXPECT_FALSE(parse.options.m_bForce || parse.options.m_bQuiet || parse.options.m_bVerbose);
}

TEST(CliOptionsTest, CommandsKeepTheirOrderAndFiles)
{
    // Long options appear with a separate value and with "=", short ones beside them.
    // "--odd-name.hex" follows check, which takes a file, so it is that file and not an unknown
    // option.
    const SParse parse = Parse({"--port", "/dev/ttyUSB0", "--unit=3", "-t", "2.5", "--progress", "json", "--force",
                                "reset", "flash", "image.hex", "check", "--odd-name.hex", "eeprom", "e.hex",
                                "version", "connect", "start"});
    ASSERT_EQ(parse.eResult, ECliParse::RUN) << parse.strError;
    EXPECT_EQ(parse.options.m_strPort, "/dev/ttyUSB0");
    EXPECT_EQ(parse.options.m_nUnit, 3);
    EXPECT_DOUBLE_EQ(parse.options.m_dTimeoutSeconds, 2.5);
    EXPECT_TRUE(parse.options.m_bJson);  // --progress json stands for --json
    EXPECT_TRUE(parse.options.m_bForce);
    // Steps are flattened to one string so that order, names and files are compared at once. A
    // step without a file has no "=", which also shows that version, connect and start took none.
    std::string strSteps;
    for (const SCliStep& step : parse.options.m_steps)
        strSteps += std::string(step.Name()) + (step.strFile.empty() ? "" : "=" + step.strFile) + " ";
    EXPECT_EQ(strSteps, "reset flash=image.hex check=--odd-name.hex eeprom=e.hex version connect start ");
}

TEST(CliOptionsTest, HelpAndVersionWinOverEverythingAfterThem)
{
    EXPECT_EQ(Parse({"--help"}).eResult, ECliParse::HELP);
    // "bogus" would be refused as an unknown command; help is the answer because -h is met first.
    EXPECT_EQ(Parse({"reset", "-h", "bogus"}).eResult, ECliParse::HELP);
    EXPECT_EQ(Parse({"--version"}).eResult, ECliParse::VERSION);
    // The usage text states every exit code.
    const std::string strUsage = CliUsageText();
    // The blanks around a code keep it from being found inside a longer number: "  1 " does not
    // match in "  129 ".
    for (const char* szCode : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  129 ", "  130 ", "  143 "})
        EXPECT_NE(strUsage.find(szCode), std::string::npos) << szCode;
}

// One refused command line with the exact reason expected for it.
struct SBadCase {
    const char* szName;
    std::vector<const char*> args;
    const char* szError;
};

// The case's name stands for it in test listings (not its bytes, which change with every build).
void PrintTo(const SBadCase& badCase, std::ostream* os) { *os << badCase.szName; }

class CliBadUsageTest : public ::testing::TestWithParam<SBadCase> {};

// The whole message is compared, so a change of wording in the parser needs the same change in the
// table. Messages name the option as it was typed: the same bad timeout is reported for --timeout
// or for -t.
TEST_P(CliBadUsageTest, IsRefusedWithAReason)
{
    const SParse parse = Parse(GetParam().args);
    EXPECT_EQ(parse.eResult, ECliParse::FAILED);
    EXPECT_EQ(parse.strError, GetParam().szError);
}

// The names become part of the test names through the lambda at the end, so they must be unique
// and hold only letters, digits and underscores. The timeouts press on both limits: 0.0009 lies
// just below 0.001, and 86400.5 just above 86400. The hex, exponent, leading blank, plus sign and
// bare point forms are ones strtod would read, so the parser has to be stricter than a plain
// conversion. Station options are refused before the word station, with a hint where they belong.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadUsageTest,
    ::testing::Values(
        SBadCase{"NoCommand", {"--port", "/dev/ttyS0"}, "no command given"},
        SBadCase{"UnknownCommand", {"reset", "erase"}, "unknown command 'erase'"},
        SBadCase{"UnknownOption", {"--baud", "9600", "reset"}, "unknown option --baud"},
        SBadCase{"FlashWithoutFile", {"reset", "flash"}, "missing FILE after 'flash'"},
        SBadCase{"EmptyFileName", {"check", ""}, "missing FILE after 'check'"},
        SBadCase{"UnitAboveFour", {"--unit", "5", "reset"}, "bad value '5' for --unit (0 to 4)"},
        SBadCase{"UnitNotANumber", {"-u", "x", "reset"}, "bad value 'x' for -u (0 to 4)"},
        SBadCase{"ZeroTimeout", {"--timeout", "0", "reset"},
                 "bad value '0' for --timeout (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"NegativeTimeout", {"--timeout=-1", "reset"},
                 "bad value '-1' for --timeout (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"TimeoutWithUnit", {"--timeout", "5s", "reset"},
                 "bad value '5s' for --timeout (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"TimeoutAboveADay", {"--timeout", "86400.5", "reset"},
                 "bad value '86400.5' for --timeout (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"HexTimeout", {"-t", "0x10", "reset"}, "bad value '0x10' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"ExponentTimeout", {"-t", "1e-9", "reset"}, "bad value '1e-9' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"BlankBeforeTimeout", {"-t", " 5", "reset"}, "bad value ' 5' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"PlusTimeout", {"-t", "+5", "reset"}, "bad value '+5' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"PointAloneTimeout", {"-t", "5.", "reset"}, "bad value '5.' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"BelowAMillisecond", {"-t", "0.0009", "reset"}, "bad value '0.0009' for -t (seconds from 0.001 to 86400, such as 10 or 2.5)"},
        SBadCase{"BlankInCount", {"station", "--count", " 3", "reset"},
                 "bad value ' 3' for --count (a number of boards, 1 or more)"},
        SBadCase{"AmbiguousPrefix", {"--p", "x", "reset"}, "option --p is ambiguous (--port, --progress)"},
        SBadCase{"AmbiguousInStation", {"station", "--por", "x", "reset"}, "option --por is ambiguous (--port, --ports)"},
        SBadCase{"StationOptionBeforeStation", {"--count", "3", "station", "reset"},
                 "unknown option --count (a station option: it stands after the word station)"},
        SBadCase{"HiddenOptionByPrefix", {"--board", "r.jsonl", "reset"}, "unknown option --board"},
        SBadCase{"GangWithoutPorts", {"--results", "r.jsonl", "reset"},
                 "--results runs a gang, whose ports are named: give them with --port DEVICE,..."},
        SBadCase{"ProgressForm", {"--progress", "bar", "reset"}, "bad value 'bar' for --progress (auto, none or json)"},
        SBadCase{"MissingValue", {"reset", "--port"}, "missing value for --port"},
        SBadCase{"FlagWithValue", {"--force=yes", "reset"}, "option --force takes no value"},
        SBadCase{"VerboseAndQuiet", {"-v", "-q", "reset"}, "--verbose and --quiet exclude each other"}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(CliOptionsTest, LongOptionsAreTakenByAUniquePrefix)
{
    // Each prefix is just long enough to be unique: "--po" leaves only --port, while "--p" would
    // fit --progress too, and "--verb" is needed because "--ver" also begins --version.
    const SParse parse = Parse({"--po=/dev/ttyUSB0", "--verb", "--tim", "2.5", "--js", "--tick", "reset"});
    ASSERT_EQ(parse.eResult, ECliParse::RUN) << parse.strError;
    EXPECT_EQ(parse.options.m_strPort, "/dev/ttyUSB0");
    EXPECT_TRUE(parse.options.m_bVerbose && parse.options.m_bJson && parse.options.m_bTickPaced);
    EXPECT_DOUBLE_EQ(parse.options.m_dTimeoutSeconds, 2.5);
    // After station its own options count too; the whole name always wins.
    const SParse station = Parse({"--results", "r.jsonl", "station", "--cou", "3", "--set=0", "--ports", "/dev/x*",
                                  "--max", "2", "reset"});
    ASSERT_EQ(station.eResult, ECliParse::RUN) << station.strError;
    EXPECT_EQ(station.options.m_nStationCount, 3);
    // Zero is a valid settle time, unlike a count, which starts at 1.
    EXPECT_EQ(station.options.m_nSettleMs, 0);
    EXPECT_EQ(station.options.m_strStationGlob, "/dev/x*");
    EXPECT_EQ(station.options.m_nMaxBoards, 2);
}

TEST(CliOptionsTest, DoubleDashMakesTheRestCommands)
{
    // The double dash itself is consumed and yields no step, hence exactly one step below.
    const SParse parse = Parse({"--", "check", "-image.hex"});
    ASSERT_EQ(parse.eResult, ECliParse::RUN) << parse.strError;
    ASSERT_EQ(parse.options.m_steps.size(), 1u);
    EXPECT_EQ(parse.options.m_steps[0].strFile, "-image.hex");
    // Behind the double dash even the name of a real option is read as a command, and so it is
    // refused as an unknown one.
    EXPECT_EQ(Parse({"--", "--force"}).strError, "unknown command '--force'");
}

}  // namespace
