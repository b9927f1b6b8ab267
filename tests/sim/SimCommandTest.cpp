// The bootloader's commands and their exact answers.
#include "SimFixture.h"

namespace {

struct SCommandCase {
    const char* name;
    const char* send;
    const char* reply;   // "" for no answer
};

// A command is a small letter followed by its capital. In "iiI" the second "i" still pairs with
// the "I", so one prompt comes back.
const SCommandCase COMMAND_CASES[] = {
    {"PromptRequest", "iI", "\r\n:>"},
    {"Version", "vV", "v\r\n[QV-TEST 1.0]\r\n:>"},
    {"FlashDownloadStart", "fF", "f\r\n"},
    {"EepromDownloadStart", "eE", "e\r\n"},
    {"UnknownCommandIsIgnored", "xX", ""},
    {"CapitalAloneIsIgnored", "I", ""},
    {"LettersOutOfOrderAreIgnored", "Ii", ""},
    {"StrayBytesBeforeCommand", "\r\n?iI", "\r\n:>"},
    {"RepeatedSmallLetter", "iiI", "\r\n:>"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SCommandCase& c, std::ostream* os) { *os << c.name; }

class SimCommandTest : public CSimFixture, public ::testing::WithParamInterface<SCommandCase> {};

TEST_P(SimCommandTest, AnswersExactly)
{
    const SCommandCase& c = GetParam();
    CSimOptions options;
    options.m_strVersion = "QV-TEST 1.0";
    StartSim(options);
    Wake();
    m_client.Write(c.send);
    // Silence needs ReadFor: ReadUntil with an empty ending is satisfied before it reads anything,
    // so it would pass whatever the simulator sent.
    if (*c.reply == '\0')
        EXPECT_EQ(m_client.ReadFor(SILENCE), "");
    else
        EXPECT_EQ(m_client.ReadUntil(c.reply, REPLY_TIMEOUT), c.reply);
}

INSTANTIATE_TEST_SUITE_P(Commands, SimCommandTest, ::testing::ValuesIn(COMMAND_CASES),
                         [](const ::testing::TestParamInfo<SCommandCase>& info) { return info.param.name; });

class SimApplicationTest : public CSimFixture {};

TEST_F(SimApplicationTest, StartAnnouncesApplicationAndLeavesBootloader)
{
    StartSim(CSimOptions{});
    Wake();
    m_client.Write("gG");
    // "g" first, the application's announcement a moment later.
    EXPECT_EQ(m_client.ReadUntil("g", REPLY_TIMEOUT), "g");
    // ReadUntil returns everything that a read delivers. Had the announcement come in the same
    // read as "g", the text would not have ended in "g" and the check above would have failed.
    EXPECT_EQ(m_client.ReadUntil("[SA]\r\n", REPLY_TIMEOUT), "[SA]\r\n");
    // The application does not speak the bootloader's language.
    EXPECT_EQ(Unanswered("iIvV"), "");
    // A connect request brings the bootloader back.
    EXPECT_EQ(Ask("CON", ":>"), "[BTL-ZR]\r\n:>");
    EXPECT_EQ(Ask("iI", ":>"), "\r\n:>");
}

TEST_F(SimApplicationTest, RefusedDownloadStartsThenAccepted)
{
    CSimOptions options;
    // Both kinds of download draw on the same count: "fF" uses up the first refusal, "eE" the
    // second, and the third request is accepted.
    options.m_nRefuseDownload = 2;
    StartSim(options);
    Wake();
    EXPECT_EQ(Ask("fF", ":>"), "\r\n:>");
    EXPECT_EQ(Ask("eE", ":>"), "\r\n:>");
    EXPECT_EQ(Ask("fF", "\r\n"), "f\r\n");
}

}  // namespace
