#include <gtest/gtest.h>

#include "SimOptions.h"

namespace {

ESimParse Parse(std::vector<const char*> args, CSimOptions& options)
{
    args.insert(args.begin(), "backplane-sim");
    std::string strError;
    return ParseSimOptions(static_cast<int>(args.size()), args.data(), options, strError);
}

TEST(SimOptionsTest, ValuesAndRepeatedFaults)
{
    CSimOptions options;
    ASSERT_EQ(Parse({"--unit", "4", "--flash-size", "64K", "--eeprom-size", "0x800", "--reply-char", "3:C",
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

TEST(SimOptionsTest, RefusesBadValues)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--unit", "-1"},        {"--unit", "256"},         {"--flash-size", "0"},
        {"--flash-size", "1G"},  {"--reply-char", "0:C"},   {"--reply-char", "3:"},
        {"--reply-char", "3:CC"}, {"--silent-after", "x"}, {"--link"},
        {"--page-delay", "5ms"}, {"--frobnicate"},     {"--endless", "banner"},
        {"--endless", "line:0"}, {"--ok-after", "0"},  {"--app-chatter", "0"},
        {"--prompt-gap", "-1"},  {"--record", ""},        {"--ok-end", "ok"},
    };
    for (const auto& args : bad) {
        CSimOptions options;
        EXPECT_EQ(Parse(args, options), ESimParse::FAILED) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

}  // namespace
