// A whole download with the timer running: every line arrives byte for byte.
#include <unistd.h>

#include <fstream>

#include "ProgrammerFixture.h"

namespace {

// Builds one Intel HEX data record without a line end. The checksum is the low byte of the negated
// sum of all bytes; the record type is 0 and adds nothing. Record(0, 16, 0) sums to 16 + 840 =
// 856, or 0x358, so it ends in A8.
std::string Record(int address, int length, int seed)
{
    static const char* hex = "0123456789ABCDEF";
    std::string bytes;
    int sum = length + (address >> 8) + (address & 0xFF);
    auto put = [&](int b) { bytes += hex[(b >> 4) & 15]; bytes += hex[b & 15]; };
    put(length); put(address >> 8); put(address & 0xFF); put(0);
    for (int i = 0; i < length; ++i) {
        const int b = (seed * 31 + i * 7) & 0xFF;
        sum += b;
        put(b);
    }
    put((-sum) & 0xFF);
    return ":" + bytes;
}

TEST_F(ProgrammerTest, ThousandLineDownloadThroughThePty)
{
    const std::string path = ::testing::TempDir() + "qv_download_1000_" + std::to_string(getpid()) + ".hex";
    std::string expected;
    {
        std::ofstream file(path, std::ios::binary);
        // 999 data records and the end record make 1000 lines. The addresses reach 15968 and never
        // wrap, so each line is unique and a lost or swapped one shows. The file ends its lines
        // with CR LF, the board must get LF alone.
        for (int i = 0; i < 999; ++i) {
            const std::string line = Record((i * 16) & 0xFFFF, 16, i);
            file << line << "\r\n";
            expected += line + "\n";
        }
        file << ":00000001FF\r\n";
        expected += ":00000001FF\n";
    }
    OpenPort(false);
    m_pProg->SetFlashFile(FromUtf8(path));
    CProgrammerProbe::SetState(*m_pProg, PROG_STATE_WAIT_FOR_COMMAND);

    m_pProg->Command(PROG_CMD_DOWNLOAD_FLASH, u"");
    // The step logs the file and its lines before it asks the board: the
    // hand-off runs meanwhile.
    std::string strStart;
    // The two bytes may arrive separately, so they are collected across calls.
    m_gui.PumpUntil([&] { return (strStart += Wire(2, 1)).size() >= 2; }, std::chrono::seconds(2));
    ASSERT_EQ("fF", strStart);
    EXPECT_NE(std::string::npos, LogText().find("File " + path + ", 1000 lines, to flash.\r\n"));
    m_board.Write("f\r\n");

    // The board answers every line with "." and the last with "OK".
    std::string received;
    // Keeps the part of a line that a read ended in until its line feed arrives; only whole lines
    // are counted and answered.
    std::string pending;
    int nLines = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (nLines < 1000 && std::chrono::steady_clock::now() < deadline) {
        // Log texts from the timer thread wait for this thread's queue, so the download would
        // stall without pumping.
        m_gui.PumpAll();
        pending += m_board.Read(std::chrono::milliseconds(2), 1);
        std::size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            received += pending.substr(0, at + 1);
            pending.erase(0, at + 1);
            ++nLines;
            m_board.Write(nLines == 1000 ? "OK\r\n:>" : ".");
        }
    }
    ASSERT_EQ(1000, nLines);
    EXPECT_EQ(expected, received);
    // Waits for status and state together, as one may be seen before the other.
    m_gui.PumpUntil([&] { return m_pProg->GetStatus() == PROG_STATUS_READY &&
                                 m_pProg->GetState() == PROG_STATE_WAIT_FOR_COMMAND; },
                    std::chrono::seconds(5));
    EXPECT_EQ(PROG_STATUS_READY, m_pProg->GetStatus());
    EXPECT_EQ(100, m_pProg->GetProgressPercent());
    EXPECT_EQ(1000, m_pProg->GetLinesSent());
    EXPECT_EQ(1000, m_pProg->GetLinesTotal());
    EXPECT_FALSE(CProgrammerProbe::IsHexFileOpen(*m_pProg));
    EXPECT_EQ("", m_board.Read(std::chrono::milliseconds(50)));
}

}  // namespace
