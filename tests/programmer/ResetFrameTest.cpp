// The reset frame on the wire and its CRC-16/X-25.
#include "Crc16.h"
#include "ProgrammerFixture.h"

namespace {

// 0x906E is the well-known check value of this CRC for the digits 1 to 9. The final step is part
// of it, so Crc16Final must run once, after the last piece.
TEST(Crc16, CheckValueAndTable)
{
    const char digits[] = "123456789";
    std::uint32_t crc = 0;
    Crc16Init(crc);
    EXPECT_EQ(0xFFFFu, crc);
    Crc16Update(crc, reinterpret_cast<const std::uint8_t*>(digits), 9);
    Crc16Final(crc);
    // The CRC is kept in a 32-bit variable, and only its low 16 bits are compared.
    EXPECT_EQ(0x906Eu, crc & 0xFFFF);

    // In pieces, the same result; zero bytes change nothing.
    Crc16Init(crc);
    Crc16Update(crc, reinterpret_cast<const std::uint8_t*>(digits), 4);
    const std::uint32_t mid = crc;
    Crc16Update(crc, reinterpret_cast<const std::uint8_t*>(digits), 0);
    EXPECT_EQ(mid, crc);
    Crc16Update(crc, reinterpret_cast<const std::uint8_t*>(digits) + 4, 5);
    Crc16Final(crc);
    EXPECT_EQ(0x906Eu, crc & 0xFFFF);

    const std::uint32_t first[] = {0x0000, 0x1189, 0x2312, 0x329B, 0x4624, 0x57AD, 0x6536, 0x74BF};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(first[i], g_crc16Table[i]);
    EXPECT_EQ(0x0F78u, g_crc16Table[255]);
}

// Builds the expected frame: 8 header bytes with the unit in the seventh, 20 zeros, the CRC with
// its high byte first (0x67F3 goes out as 67 F3), and CR LF. That makes the 32 bytes the test
// reads.
std::string Frame(std::uint8_t unit, std::uint16_t crc)
{
    std::string frame = {'\x16', '\xC0', '\x01', '\x71', '\x73', '\x00', static_cast<char>(unit), '\xB0'};
    frame.append(20, '\0');
    frame += static_cast<char>(crc >> 8);
    frame += static_cast<char>(crc & 0xFF);
    frame += "\r\n";
    return frame;
}

TEST_F(ProgrammerTest, ResetFramesOnTheWire)
{
    OpenPort();
    // The unit travels as one byte, so 256 wraps to 0 and gives the same frame and CRC as unit 0.
    const struct { int unit; std::uint8_t byte; std::uint16_t crc; } table[] = {
        {0, 0, 0x67F3}, {1, 1, 0xCEAE}, {4, 4, 0xD2A5}, {256, 0, 0x67F3},
    };
    for (const auto& row : table) {
        ClearLog();
        m_pProg->ResetBackplane(row.unit);
        EXPECT_EQ(Frame(row.byte, row.crc), Wire(32)) << row.unit;
        EXPECT_EQ("Reset backplane...\r\n", LogText());
    }
    // Nothing else changed.
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, m_pProg->GetState());
    EXPECT_EQ(PROG_STATUS_IDLE, m_pProg->GetStatus());
}

TEST_F(ProgrammerTest, ResetWithThePortClosedStillLogs)
{
    m_pProg->ResetBackplane(0);
    EXPECT_EQ("Reset backplane...\r\n", LogText());
    EXPECT_EQ("", Wire(1, 50));
}

TEST_F(ProgrammerTest, ConnectSendsExactlyCon)
{
    OpenPort();
    m_pProg->ConnectToBootloader();
    EXPECT_EQ("Connect to bootloader...\r\n", LogText());
    // Asking for four bytes makes the read wait out its 100 ms, which shows that nothing follows
    // the three letters.
    EXPECT_EQ("CON", Wire(4, 100));
    EXPECT_EQ(PROG_STATE_WAIT_FOR_START, m_pProg->GetState());
}

}  // namespace
