// Writes and reads: bytes on the wire, writers on two threads, a stuck line,
// and Close while a write waits.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>

#include "SerialFixture.h"

TEST_F(SerialTest, WritesPutExactlyTheirBytesOnTheLine)
{
    OpenPort();
    std::string frame;
    // 37 is odd, so the 32 bytes all differ and a lost or swapped byte shows: i = 4 gives 148, i =
    // 7 wraps from 259 to 3.
    for (int i = 0; i < 32; ++i)
        frame.push_back(static_cast<char>(i * 37 % 256));  // zeros and high bytes among them
    const char text[] = "fF\0junk";

    // wire holds the expected bytes and, by its length, the expected count. In the low-byte row
    // U+0141 loses its upper 01 and goes out as 41 hex, while U+00FF goes out as FF.
    const struct {
        const char* name;
        std::function<long(unsigned*)> write;
        std::string wire;
    } table[] = {
        {"Write of a 32-byte frame", [&](unsigned* n) { return m_serial.Write(frame.data(), 32, n); }, frame},
        {"WriteText stops at the terminator", [&](unsigned* n) { return m_serial.WriteText(text, n); }, "fF"},
        {"WriteString sends one byte a character", [&](unsigned* n) { return m_serial.WriteString(u"CON", n); },
         "CON"},
        {"WriteString keeps the low byte", [&](unsigned* n) { return m_serial.WriteString(u"\u0141\u00FF", n); },
         "\x41\xFF"},
        {"empty text", [&](unsigned* n) { return m_serial.WriteText("", n); }, ""},
    };
    for (const auto& row : table) {
        // Starts at a value no row expects, so a write that leaves the count alone fails, on the
        // empty text too.
        unsigned nCount = 99;
        EXPECT_EQ(0, row.write(&nCount)) << row.name;
        EXPECT_EQ(row.wire.size(), nCount) << row.name;
        // One byte more is asked for, so that anything extra shows.
        EXPECT_EQ(row.wire, m_pty.Read(std::chrono::milliseconds(150), row.wire.size() + 1)) << row.name;
    }
}

// A string over the limit is refused whole: 512 characters give EINVAL, a count of 0 and nothing
// on the line, not the first 511.
TEST_F(SerialTest, WriteStringTakesAtMost511Characters)
{
    OpenPort();
    unsigned nCount = 99;
    EXPECT_EQ(EINVAL, m_serial.WriteString(WString(512, u'x'), &nCount));
    EXPECT_EQ(0u, nCount);
    EXPECT_EQ("", m_pty.Read(std::chrono::milliseconds(100), 1));

    EXPECT_EQ(0, m_serial.WriteString(WString(511, u'y'), &nCount));
    EXPECT_EQ(511u, nCount);
    EXPECT_EQ(std::string(511, 'y'), m_pty.Read(std::chrono::milliseconds(300), 512));
}

TEST_F(SerialTest, WritesOnTwoThreadsNeverInterleave)
{
    OpenPort();
    constexpr int RECORDS = 1000;
    constexpr std::size_t SIZE = 40;
    // Makes a 40-byte record that names its writer and number: 'A' and 5 give "A000005", 32 more
    // 'A's and a line feed. The text is 1 + 6 + 32 = 39 characters, so the line feed takes the
    // terminator's place at index 39.
    auto record = [](char who, int n) {
        char buffer[SIZE + 1];
        std::snprintf(buffer, sizeof buffer, "%c%06d%s", who, n, std::string(SIZE - 8, who).c_str());
        buffer[SIZE - 1] = '\n';
        return std::string(buffer, SIZE);
    };

    std::atomic<int> nFailures{0};
    auto writer = [&](char who) {
        for (int i = 0; i < RECORDS; ++i) {
            std::string r = record(who, i);
            unsigned nCount = 0;
            if (m_serial.Write(r.data(), SIZE, &nCount) != 0 || nCount != SIZE)
                ++nFailures;
        }
    };
    // The board reads slowly, in odd pieces, so the line is full and writes
    // are taken in parts.
    std::string wire;
    std::thread board([&] {
        // Without a deadline, one lost byte would keep this loop waiting for the full 80000.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (wire.size() < 2 * RECORDS * SIZE && std::chrono::steady_clock::now() < deadline) {
            wire += m_pty.Read(std::chrono::milliseconds(100), 13);
            if (wire.size() % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    // wire belongs to the board thread until this join; only then may it be read here.
    board.join();

    EXPECT_EQ(0, nFailures.load());
    ASSERT_EQ(2 * RECORDS * SIZE, wire.size());
    // The two writers may take turns in any order, but the records of each must come in sequence,
    // so each has its own next number.
    std::map<char, int> next{{'A', 0}, {'B', 0}};
    for (std::size_t at = 0; at < wire.size(); at += SIZE) {
        char who = wire[at];
        ASSERT_TRUE(who == 'A' || who == 'B') << "at " << at;
        // A record cut by the other writer's bytes, or out of its turn, differs from the one
        // rebuilt here.
        ASSERT_EQ(record(who, next[who]), wire.substr(at, SIZE)) << "at " << at;
        ++next[who];
    }
    EXPECT_EQ(RECORDS, next['A']);
    EXPECT_EQ(RECORDS, next['B']);
}

TEST_F(SerialTest, WriteToAStuckLineGivesUpAfterTwoSeconds)
{
    OpenPort();
    // The board never reads: the pty's buffers fill and stay full.
    std::string big(1 << 20, 'z');
    unsigned nCount = 0;
    long nResult = 0;
    auto took = Elapsed([&] { nResult = m_serial.Write(big.data(), static_cast<unsigned>(big.size()), &nCount); });
    EXPECT_EQ(ETIMEDOUT, nResult);
    // The time-out still reports the part that went out: more than nothing, less than the whole
    // megabyte.
    EXPECT_GT(nCount, 0u);
    EXPECT_LT(nCount, big.size());
    EXPECT_GE(took.count(), 1900);
    EXPECT_LT(took.count(), 10000);

    // What did go out is on the line, in order, and the port is still usable.
    std::string wire = m_pty.Read(std::chrono::seconds(5), nCount);
    EXPECT_EQ(std::string(nCount, 'z'), wire);
    // The counted bytes have been read by now, so a byte sent but not counted would come ahead of
    // "next".
    EXPECT_EQ(0, m_serial.WriteText("next"));
    EXPECT_EQ("next", m_pty.Read(std::chrono::seconds(2), 4));
}

TEST_F(SerialTest, CloseCutsShortAWriteThatWaitsForTheLine)
{
    OpenPort();
    std::string big(1 << 20, 'q');
    std::atomic<long> nResult{0};
    std::atomic<bool> bDone{false};
    std::thread writer([&] {
        // The result is stored before bDone, so a thread that sees bDone set can read it.
        nResult = m_serial.Write(big.data(), static_cast<unsigned>(big.size()));
        bDone = true;
    });
    // Let the writer fill the line and start to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The write has to be ended by Close and not by its own two-second limit, so the sleep before
    // this stays well below that.
    ASSERT_FALSE(bDone.load());

    long nClose = -1;
    auto took = Elapsed([&] { nClose = m_serial.Close(); });
    EXPECT_EQ(0, nClose);
    EXPECT_LT(took.count(), 1000);
    EXPECT_TRUE(WaitUntil([&] { return bDone.load(); }, std::chrono::seconds(1)));
    writer.join();
    EXPECT_EQ(ECANCELED, nResult.load());
    EXPECT_FALSE(m_serial.IsOpen());
}

TEST_F(SerialTest, ReadReturnsWhatWaitsInPiecesOfItsSize)
{
    OpenPort();
    m_pty.Write("abcdefg");
    // All seven bytes must be in before the first Read, or the second could return only part of
    // "defg".
    ASSERT_TRUE(WaitForInput(7));
    char buffer[100];
    unsigned nCount = 0;
    EXPECT_EQ(0, m_serial.Read(buffer, 3, &nCount));
    EXPECT_EQ("abc", std::string(buffer, nCount));
    EXPECT_EQ(0, m_serial.Read(buffer, sizeof buffer, &nCount));
    EXPECT_EQ("defg", std::string(buffer, nCount));
    // With nothing left to read the result is still 0, and only the count tells that no byte came.
    EXPECT_EQ(0, m_serial.Read(buffer, sizeof buffer, &nCount));
    EXPECT_EQ(0u, nCount);
}
