// The command line in getopt's forms: every way of writing the same options
// gives the same run, and every bad one a single reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliCommandTable.h"
#include "CliOptions.h"

namespace {

// Calls ParseCliOptions in-process on argument lists and compares the outcome, the options and the
// error text. Parse builds an argv, lets the environment's port in first and then parses, and
// Summary flattens the options and steps into one string, so that two spellings of a run can be
// compared as text. Each call of Parse starts from fresh options, so no test depends on another.
// The last test calls CliWantsJson instead, which looks for a JSON request on its own.
struct SParsed {
    ECliParse eResult;
    CCliOptions options;
    std::string strError;
};

SParsed Parse(std::vector<std::string> args, const char* pszEnvironmentPort = nullptr)
{
    // Element 0 is the program's name, as in main. It goes in before any pointer is taken, since
    // an insertion may move the strings.
    args.insert(args.begin(), "quorvane-cli");
    // These pointers borrow from args, which must stay unchanged until the parser returns. No null
    // follows the last one, so the count is the only bound.
    std::vector<const char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(strArg.c_str());
    SParsed parsed;
    // The environment comes before the command line, so that a port given there overwrites it.
    ApplyPortFromEnvironment(pszEnvironmentPort, parsed.options);
    parsed.eResult = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.strError);
    return parsed;
}

// What a run is made of, in one line to compare.
std::string Summary(const SParsed& p)
{
    const CCliOptions& o = p.options;
    std::string strText = "port=" + o.m_strPort + " unit=" + std::to_string(o.m_nUnit) +
                          " timeout=" + std::to_string(o.m_dTimeoutSeconds) + (o.m_bVerbose ? " verbose" : "") +
                          (o.m_bQuiet ? " quiet" : "") + (o.m_bForce ? " force" : "") + (o.m_bTickPaced ? " tick-paced" : "") + (o.m_bJson ? " json" : "") +
                          (o.m_strLogFile.empty() ? "" : " log=" + o.m_strLogFile) + " :";
    for (const SCliStep& step : o.m_steps)
        strText += std::string(" ") + step.Name() + (step.strFile.empty() ? "" : "=" + step.strFile);
    return strText;
}

TEST(CliGetoptTest, EveryFormOfTheSameOptionsGivesTheSameRun)
{
    const std::string strWant =
        "port=/dev/ttyUSB0 unit=3 timeout=2.500000 verbose force tick-paced json log=s.log : reset flash=a.hex";
    // In "-vfu3" the letters v and f are flags and u takes the rest, 3, as its value; in "-fvp"
    // nothing is left for p, so the next argument is its value. "--progress json" has to set the
    // same flag as "--json".
    const std::vector<std::vector<std::string>> forms = {
        {"--port", "/dev/ttyUSB0", "--unit", "3", "--timeout", "2.5", "--verbose", "--force", "--json", "--log",
         "s.log", "--tick-paced", "reset", "flash", "a.hex"},
        {"--port=/dev/ttyUSB0", "--unit=3", "--timeout=2.5", "--verbose", "--force", "--json", "--log=s.log",
         "--tick-paced", "reset", "flash", "a.hex"},
        {"-p", "/dev/ttyUSB0", "-u", "3", "-t", "2.5", "-v", "-f", "--json", "--log", "s.log", "--tick-paced",
         "reset", "flash", "a.hex"},
        {"-p/dev/ttyUSB0", "-u3", "-t2.5", "-vf", "--json", "--log=s.log", "--tick-paced", "reset", "flash", "a.hex"},
        // A bundle may end in an option that takes its value, attached or apart.
        {"-vfu3", "-t2.5", "-p/dev/ttyUSB0", "--progress=json", "--log", "s.log", "--tick-paced", "reset", "flash",
         "a.hex"},
        {"-fvp", "/dev/ttyUSB0", "-u", "3", "--timeout", "2.5", "--progress", "json", "--log=s.log", "--tick-paced",
         "reset", "flash", "a.hex"},
        // Options among the commands and after them.
        {"--tick-paced", "reset", "-vf", "--json", "flash", "a.hex", "-p/dev/ttyUSB0", "-u3", "-t", "2.5", "--log", "s.log"},
        // "--" ends the options; what follows are commands and files.
        {"-vfu3", "-t2.5", "-p/dev/ttyUSB0", "--json", "--log=s.log", "--tick-paced", "--", "reset", "flash", "a.hex"},
    };
    for (const std::vector<std::string>& form : forms) {
        const SParsed parsed = Parse(form);
        std::string strForm;
        for (const std::string& strArg : form)
            strForm += strArg + " ";
        // Both checks carry the joined form, as the loop goes on after a failure and the message
        // must tell which spelling broke.
        EXPECT_EQ(parsed.eResult, ECliParse::RUN) << strForm << parsed.strError;
        EXPECT_EQ(Summary(parsed), strWant) << strForm;
    }
}

TEST(CliGetoptTest, WhatLooksLikeAnOptionIsAFileOrCommandWhereOnlyThatFits)
{
    EXPECT_EQ(Summary(Parse({"flash", "-v.hex", "check", "--json"})), "port=auto unit=0 timeout=10.000000 : flash=-v.hex check=--json");
    EXPECT_EQ(Parse({"--", "-v"}).strError, "unknown command '-v'");
    EXPECT_EQ(Summary(Parse({"-p", "-v", "ports"})), "port=-v unit=0 timeout=10.000000 : ports");
    EXPECT_EQ(Parse({"-", "reset"}).strError, "unknown command '-'");
}

TEST(CliGetoptTest, BadFormsAreRefusedWithOneReason)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-x", "reset"}, "unknown option -x"},
        {{"-vx", "reset"}, "unknown option -x"},
        {{"--ports"}, "unknown option --ports (a station option: it stands after the word station)"},
        {{"reset", "-p"}, "missing value for -p"},
        {{"reset", "-vp"}, "missing value for -p"},
        {{"reset", "--log"}, "missing value for --log"},
        {{"-u9", "reset"}, "bad value '9' for -u (0 to 4)"},
        {{"-fu", "x", "reset"}, "bad value 'x' for -u (0 to 4)"},
        {{"--json=yes", "reset"}, "option --json takes no value"},
        {{"--log=", "reset"}, "bad value '' for --log (a file name)"},
        {{"--port=", "reset"}, "bad value '' for --port (a device name, COMn or auto)"},
        {{"--progress=bar", "reset"}, "bad value 'bar' for --progress (auto, none or json)"},
        {{"-qv", "reset"}, "--verbose and --quiet exclude each other"},
    };
    for (const auto& [args, strError] : cases) {
        const SParsed parsed = Parse(args);
        EXPECT_EQ(parsed.eResult, ECliParse::FAILED) << strError;
        EXPECT_EQ(parsed.strError, strError);
        EXPECT_EQ(parsed.strError.find('\n'), std::string::npos);
    }
    EXPECT_EQ(Parse({"-vh", "bogus"}).eResult, ECliParse::HELP);
    EXPECT_EQ(Parse({"-fV"}).eResult, ECliParse::VERSION);
}

TEST(CliGetoptTest, QuorvanePortIsTheDefaultThatAGivenPortReplaces)
{
    const SParsed fromEnvironment = Parse({"reset"}, "/dev/ttyACM0");
    EXPECT_EQ(fromEnvironment.options.m_strPort, "/dev/ttyACM0");
    EXPECT_TRUE(fromEnvironment.options.m_bPortFromEnvironment);
    const SParsed given = Parse({"-p/dev/ttyUSB1", "reset"}, "/dev/ttyACM0");
    EXPECT_EQ(given.options.m_strPort, "/dev/ttyUSB1");
    EXPECT_FALSE(given.options.m_bPortFromEnvironment);
    EXPECT_EQ(Parse({"reset"}, "").options.m_strPort, "auto");
    EXPECT_TRUE(Parse({"reset"}, "").options.m_bPortDefault);
    EXPECT_FALSE(fromEnvironment.options.m_bPortDefault);
    EXPECT_FALSE(given.options.m_bPortDefault);
}

TEST(CliGetoptTest, JsonIsSeenForTheAnswerToABadCommandLine)
{
    auto wants = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quorvane-cli");
        return CliWantsJson(static_cast<int>(args.size()), args.data());
    };
    EXPECT_TRUE(wants({"--unit", "9", "--json", "reset"}));
    EXPECT_TRUE(wants({"--progress", "json", "-x"}));
    EXPECT_TRUE(wants({"--progress=json"}));
    EXPECT_TRUE(wants({"--js", "-x"}));
    EXPECT_TRUE(wants({"--prog", "json", "-x"}));
    EXPECT_FALSE(wants({"--", "--json"}));
    EXPECT_FALSE(wants({"--progress", "none", "json"}));
}

}  // namespace
