/*
 * Checks how ParseSimOptions turns a command line into a CSimOptions and which result it returns,
 * without starting a simulator. Most tests go through Parse(), which puts the program's name in
 * front and drops the error text; the test of the refusals' wording calls the parser itself to see
 * that text. Accepted lines are judged by the fields they set, refused ones by the result FAILED.
 * The tables at the end take a fresh CSimOptions per row, so no row can lean on an earlier one.
 */
#include <gtest/gtest.h>

#include "SimOptions.h"

namespace {

// args comes by value, so the insertion leaves the caller's list alone. No null pointer follows
// the last argument, which makes the count the only mark of the end.
ESimParse Parse(std::vector<const char*> args, CSimOptions& options)
{
    args.insert(args.begin(), "backplane-sim");
    std::string strError;
    return ParseSimOptions(static_cast<int>(args.size()), args.data(), options, strError);
}

TEST(SimOptionsTest, ValuesAndRepeatedFaults)
{
    CSimOptions options;
    // Repeated fault options add up in the map and the set instead of replacing each other. 64K is
    // 64 * 1024 = 65536, and an empty version text is a value like any other.
    ASSERT_EQ(Parse({"--unit", "4", "--flash-size", "64K", "--eeprom-size", "2048", "--reply-char", "3:C",
                     "--reply-char", "7:*", "--drop-reply", "2", "--drop-reply", "9", "--version-text", "",
                     "--no-prompt-with-banner", "--baud", "115200"},
                    options),
              ESimParse::RUN);
    EXPECT_EQ(options.m_nUnit, 4);
    EXPECT_EQ(options.m_nFlashSize, 65536u);
    EXPECT_EQ(options.m_nEepromSize, 2048u);
    EXPECT_EQ(options.m_mapReplyChar, (std::map<int, char>{{3, 'C'}, {7, '*'}}));
    EXPECT_EQ(options.m_setDropReply, (std::set<int>{2, 9}));
    EXPECT_EQ(options.m_strVersion, "");
    EXPECT_FALSE(options.m_bPromptWithBanner);
    EXPECT_EQ(options.m_nBaud, 115200);
}

TEST(SimOptionsTest, BoardsForTheCommandLineTable)
{
    CSimOptions options;
    // "line:7" fills two fields, the kind of endless reply and the line it starts at; "version"
    // further down comes without a number.
    ASSERT_EQ(Parse({"--prompt-gap", "16", "--ok-after", "3", "--app-chatter", "200", "--endless", "line:7", "--deaf",
                     "--record", "/tmp/rx.bin"},
                    options),
              ESimParse::RUN);
    EXPECT_EQ(options.m_nPromptGapMs, 16);
    EXPECT_EQ(options.m_nOkAfter, 3);
    EXPECT_EQ(options.m_nAppChatterMs, 200);
    EXPECT_EQ(options.m_eEndless, EEndlessReply::LINE);
    EXPECT_EQ(options.m_nEndlessLine, 7);
    EXPECT_TRUE(options.m_bDeaf);
    EXPECT_EQ(options.m_strRecord, "/tmp/rx.bin");
    CSimOptions version;
    ASSERT_EQ(Parse({"--endless", "version", "--ok-end", "crlf-gt"}, version), ESimParse::RUN);
    EXPECT_EQ(version.m_eEndless, EEndlessReply::VERSION);
    EXPECT_EQ(version.m_eOkEnd, EOkEnd::CRLF_GT);
}

// getopt_long's forms: bundles, attached values, '=', unique prefixes.
TEST(SimOptionsTest, TakesOptionsInEveryGetoptForm)
{
    CSimOptions options;
    // "-vu3" is -v and then -u with the value 3. "--onc", "--flash" and "--split-g" each fit a
    // single option, and 2K gives 2048. The closing "--" ends the options and is no argument
    // itself.
    ASSERT_EQ(Parse({"-vu3", "-l/tmp/board", "-b", "9600", "--onc", "--flash=2K", "--split-g", "7", "--"}, options),
              ESimParse::RUN);
    EXPECT_TRUE(options.m_bVerbose);
    EXPECT_EQ(options.m_nUnit, 3);
    EXPECT_EQ(options.m_strLink, "/tmp/board");
    EXPECT_EQ(options.m_nBaud, 9600);
    EXPECT_TRUE(options.m_bOnce);
    EXPECT_EQ(options.m_nFlashSize, 2048u);
    EXPECT_EQ(options.m_nSplitGapMs, 7);
    CSimOptions other;
    EXPECT_EQ(Parse({"-vV"}, other), ESimParse::VERSION);
    EXPECT_EQ(Parse({"--he"}, other), ESimParse::HELP);
    // The whole name wins over the longer ones it begins.
    EXPECT_EQ(Parse({"--version"}, other), ESimParse::VERSION);
}

TEST(SimOptionsTest, RefusalsSayWhyInOneLine)
{
    // Within a bundle the message names the refused letter alone, "-x" for "-vx". A short option
    // that lacks its value is reported under its long name, "--unit" for "-u".
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-vx"}, "unknown option -x"},
        {{"--ver"}, "option --ver is ambiguous (--version-text, --verbose, --version)"},
        {{"--once=1"}, "option --once takes no value"},
        {{"-u"}, "missing value for --unit"},
        {{"--unit", "0x10"}, "bad value '0x10' for --unit"},
        {{"--once", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto& [args, strWant] : cases) {
        std::vector<const char*> argv = args;
        argv.insert(argv.begin(), "backplane-sim");
        CSimOptions options;
        std::string strError;
        EXPECT_EQ(ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, strError), ESimParse::FAILED);
        EXPECT_EQ(strError, strWant);
    }
}

TEST(SimOptionsTest, RefusesBadValues)
{
    // The edges are tried from outside: unit 256 is one past a byte, and line numbers begin at 1,
    // so "0:C" and "line:0" fail. A reply is exactly one character, neither none nor two. "--p"
    // could be --page-delay or --prompt-gap, and "stray" is refused even behind "--".
    const std::vector<std::vector<const char*>> bad = {
        {"--unit", "-1"},        {"--unit", "256"},         {"--flash-size", "0"},
        {"--flash-size", "1G"},  {"--reply-char", "0:C"},   {"--reply-char", "3:"},
        {"--reply-char", "3:CC"}, {"--silent-after", "x"}, {"--link"},
        {"--page-delay", "5ms"}, {"--frobnicate"},     {"--endless", "banner"},
        {"--endless", "line:0"}, {"--ok-after", "0"},  {"--app-chatter", "0"},
        {"--prompt-gap", "-1"},  {"--record", ""},        {"--ok-end", "ok"},
        // Numbers in one form: decimal digits, as quorvane-cli takes them.
        {"--eeprom-size", "0x800"}, {"--unit", " 5"}, {"--unit", "+5"}, {"--baud", "1e5"}, {"--seed", "5 "},
        {"--page-delay", "5K"},  // a size's suffix is for sizes alone
        // getopt_long's refusals.
        {"--p", "5"}, {"--once=yes"}, {"-x"}, {"-vx"}, {"stray"}, {"--", "stray"},
    };
    for (const auto& args : bad) {
        CSimOptions options;
        // Some rows hold a single argument, so the second is printed only when there is one.
        EXPECT_EQ(Parse(args, options), ESimParse::FAILED) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

}  // namespace
