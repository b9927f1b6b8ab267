// Whole operations through the real engine against the simulated backplane,
// each download checked against the board's image byte for byte.
#include "EngineFixture.h"
#include "HexGen.h"
#include "HexWriter.h"
#include "ProgrammerProbe.h"

namespace {

class EndToEndTest : public CEngineFixture {};

TEST_F(EndToEndTest, ConnectByRequestThenByResetFrame)
{
    CSimOptions options;
    options.m_nUnit = 4;
    StartBoard(options);
    Connect();
    EXPECT_EQ(Notifications(), (std::vector<int>{PROG_NOTIFY_BOOTLOADER, PROG_NOTIFY_PROMPT}));
    Connect(4);
    EXPECT_NE(LogText().find("Reset backplane...\r\n"), std::string::npos);
    EXPECT_EQ(Notifications().size(), 4u);
}

TEST_F(EndToEndTest, BannerWithoutPromptIsAnsweredWithPromptRequest)
{
    CSimOptions options;
    options.m_bPromptWithBanner = false;
    StartBoard(options);
    Connect(0);
    EXPECT_EQ(Notifications(), (std::vector<int>{PROG_NOTIFY_BOOTLOADER, PROG_NOTIFY_PROMPT}));
}

TEST_F(EndToEndTest, VersionQuery)
{
    CSimOptions options;
    options.m_strVersion = "BL 3.14";
    StartBoard(options);
    Connect();
    EXPECT_EQ(RunCommand(PROG_CMD_GET_VERSION), PROG_STATE_WAIT_FOR_COMMAND);
    EXPECT_EQ(ToUtf8(m_pProg->GetVersionText()), "BL 3.14");
    EXPECT_NE(LogText().find("\r\nGet Version: BL 3.14\r\n:>"), std::string::npos) << LogText();
}

struct SFileShape {
    const char* name;
    bool bEeprom;
    std::uint32_t nAddress;
    std::size_t nSize;
    std::size_t nRecordSize;
    const char* lineEnd;
    bool bFinalLineEnd;
};

void PrintTo(const SFileShape& c, std::ostream* os) { *os << c.name; }

const SFileShape FILE_SHAPES[] = {
    {"FlashCrLf16", false, 0x0000, 3000, 16, "\r\n", true},
    {"FlashLf32", false, 0x0200, 4000, 32, "\n", true},
    {"FlashExtendedLinearAcross64K", false, 0xF800, 0x1000, 16, "\r\n", true},
    {"FlashWithoutFinalLineEnd", false, 0x0000, 1000, 16, "\n", false},
    {"EepromCrLf16", true, 0x0000, 1024, 16, "\r\n", true},
    {"EepromLf32WithoutFinalLineEnd", true, 0x0100, 777, 32, "\n", false},
};

class EndToEndDownloadTest : public CEngineFixture, public ::testing::WithParamInterface<SFileShape> {};

TEST_P(EndToEndDownloadTest, ImageArrivesByteForByte)
{
    const SFileShape& c = GetParam();
    StartBoard(CSimOptions{});
    Connect();
    const std::vector<std::uint8_t> data = PatternBytes(c.nSize, static_cast<std::uint32_t>(c.nAddress + c.nSize));
    const std::vector<std::string> lines = HexRecords(c.nAddress, data, c.nRecordSize);
    const std::string strPath = WriteHexFile(c.name, lines, c.lineEnd, c.bFinalLineEnd);

    EXPECT_EQ(RunCommand(c.bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, strPath),
              PROG_STATE_WAIT_FOR_COMMAND) << LogText();
    EXPECT_EQ(m_pProg->GetStatus(), PROG_STATUS_READY);
    EXPECT_EQ(m_pProg->GetLinesSent(), static_cast<int>(lines.size()));
    EXPECT_EQ(c.bEeprom ? m_pSim->EepromDump() : m_pSim->FlashDump(), data);
    EXPECT_TRUE((c.bEeprom ? m_pSim->FlashDump() : m_pSim->EepromDump()).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, EndToEndDownloadTest, ::testing::ValuesIn(FILE_SHAPES),
                         [](const ::testing::TestParamInfo<SFileShape>& info) { return info.param.name; });

class EndToEndFaultTest : public CEngineFixture {
protected:
    void SetUp() override
    {
        m_data = PatternBytes(2048, 9);
        m_strPath = WriteHexFile("faults", HexRecords(0, m_data, 16), "\r\n");
    }
    void StartConnected(const CSimOptions& options)
    {
        StartBoard(options);
        Connect();
    }
    // A download of the whole file that ends well, and the image it leaves.
    void ExpectDownload(bool bEeprom = false)
    {
        EXPECT_EQ(RunCommand(bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, m_strPath),
                  PROG_STATE_WAIT_FOR_COMMAND) << LogText();
        EXPECT_EQ(bEeprom ? m_pSim->EepromDump() : m_pSim->FlashDump(), m_data);
    }
    std::vector<std::uint8_t> m_data;
    std::string m_strPath;
};

TEST_F(EndToEndFaultTest, StartApplication)
{
    StartConnected(CSimOptions{});
    ClearNotifications();
    m_pProg->Command(PROG_CMD_START_APPL, u"");
    ASSERT_TRUE(PumpUntil([this] { return !Notifications().empty(); })) << LogText();
    EXPECT_EQ(m_pProg->GetState(), PROG_STATE_CHECK_BOOTLOADER_FOUND);
    EXPECT_EQ(Notifications(), std::vector<int>{PROG_NOTIFY_APPLICATION});
    EXPECT_NE(LogText().find("Start Application...\r\n"), std::string::npos) << LogText();
    // The board runs its application: a connect request brings the bootloader back.
    Connect();
}

TEST_F(EndToEndFaultTest, BadChecksumEndsInErrorAndARetrySucceeds)
{
    CSimOptions options;
    options.m_mapReplyChar = {{40, 'C'}};
    StartConnected(options);
    EXPECT_EQ(RunCommand(PROG_CMD_DOWNLOAD_FLASH, m_strPath), PROG_STATE_ERROR);
    EXPECT_EQ(m_pProg->GetStatus(), PROG_STATUS_ERR_INV_CSUM);
    EXPECT_EQ(m_pProg->GetLinesSent(), 40);
    EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg));

    ExpectDownload();
}

TEST_F(EndToEndFaultTest, ErrorFromTheBoardInEepromIsLogged)
{
    CSimOptions options;
    options.m_nEepromSize = 1024;
    StartConnected(options);
    // 2 KiB do not fit: the record at 0x0400 is answered "P".
    EXPECT_EQ(RunCommand(PROG_CMD_DOWNLOAD_EEPROM, m_strPath), PROG_STATE_ERROR);
    EXPECT_NE(LogText().find("\r\nError: P"), std::string::npos) << LogText();
    EXPECT_EQ(m_pProg->GetLinesSent(), 65);
}

TEST_F(EndToEndFaultTest, RefusedStartEndsInErrorAndARetrySucceeds)
{
    CSimOptions options;
    options.m_nRefuseDownload = 1;
    StartConnected(options);
    EXPECT_EQ(RunCommand(PROG_CMD_DOWNLOAD_FLASH, m_strPath), PROG_STATE_ERROR);
    EXPECT_EQ(m_pProg->GetLinesSent(), 0);
    ExpectDownload();
}

TEST_F(EndToEndFaultTest, RepliesSplitIntoSingleBytes)
{
    CSimOptions options;
    options.m_bSplit = true;
    options.m_nSplitGapMs = 3;
    // The banner whole: while it waits for a prompt, the programmer cannot
    // see one that comes in pieces.
    options.m_nSplitAfter = 1;
    StartConnected(options);
    // "f" CR LF, the line replies and "OK" CR LF ":>" all one byte at a time.
    ExpectDownload();
    // "OK" ends the flash transfer at once; the rest of that reply, still on
    // its way byte by byte, must not meet the next query.
    PumpUntil([] { return false; }, 200ms);
    // The version text is assembled across the pieces. (Its prompt, split as
    // well, is not taken for one, so the query itself waits for a whole ":>".)
    m_pProg->Command(PROG_CMD_GET_VERSION, u"");
    EXPECT_TRUE(PumpUntil([this] { return LogText().find("Get Version: ZR-2.07-SIM\r\n:>") != std::string::npos; }))
        << LogText();
}

TEST_F(EndToEndFaultTest, NoiseNulAndPageErasesDoNotDisturbTheTransfer)
{
    CSimOptions options;
    options.m_bNoise = true;
    options.m_bNul = true;
    options.m_nPageDelayMs = 30;
    StartConnected(options);
    ExpectDownload();
    ExpectDownload(true);
}

TEST_F(EndToEndFaultTest, PacedAt115200Baud)
{
    CSimOptions options;
    options.m_nBaud = 115200;
    StartConnected(options);
    ExpectDownload();
}

TEST_F(EndToEndFaultTest, RestartInTheMiddleOfATransferIsAnError)
{
    CSimOptions options;
    options.m_nRestartAfter = 30;
    StartConnected(options);
    EXPECT_EQ(RunCommand(PROG_CMD_DOWNLOAD_FLASH, m_strPath), PROG_STATE_ERROR) << LogText();
    EXPECT_EQ(m_pProg->GetStatus(), PROG_STATUS_ERROR);
    EXPECT_EQ(m_pProg->GetLinesSent(), 31);
    // The board is back at its prompt: the download can simply be repeated.
    ExpectDownload();
}

TEST_F(EndToEndFaultTest, HangupInTheMiddleOfATransferLeavesTheEngineSafeToClose)
{
    CSimOptions options;
    options.m_nHangupAfter = 30;
    StartConnected(options);
    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(m_strPath));
    ASSERT_TRUE(PumpUntil([this] { return m_pSim->WaitForEnd(0ms); }));
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(m_pProg->GetLinesSent(), 31);
    const auto tpStart = std::chrono::steady_clock::now();
    m_pHost.reset();
    m_pProg = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 5s);
}

}  // namespace
