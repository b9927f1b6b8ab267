// Output that never waits for its reader: a pipe nobody reads, a terminal
// nobody reads, a reader that has gone, one that is slow, and a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "OutStream.h"
#include "PtyPair.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Feeds COutStream more text than its descriptor takes and checks that writing stays quick
// whatever the reader does. Text goes in by Write, Drain moves on what is waiting, and Finish is
// the last wait, which the stall limit or the caller's function can end. With FAIL a stall is the
// stream's failure; with DROP the text is thrown away, counted and noted once reading resumes.
// CPipe plays the reader on demand, and Line numbers the text so that order and loss show. This
// limit is the 0.2 s in the expected messages.
constexpr auto STALL = 200ms;

double SecondsSince(Clock::time_point tp)
{
    return std::chrono::duration<double>(Clock::now() - tp).count();
}

// A pipe of one page; its reader is here and reads only when asked.
class CPipe {
public:
    CPipe()
    {
        EXPECT_EQ(pipe2(m_fds, O_CLOEXEC), 0);
        fcntl(m_fds[1], F_SETPIPE_SZ, 4096);
        // Only the reading end is made non-blocking; the writing end stays blocking, which a test
        // below relies on.
        fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    }
    ~CPipe()
    {
        CloseReader();
        close(m_fds[1]);
    }
    int Writer() const { return m_fds[1]; }
    std::string ReadAll()
    {
        std::string strText;
        char buffer[4096];
        // An empty pipe gives -1 and a closed one 0, and both end the loop: this reads what is
        // there now and does not wait for more.
        for (ssize_t n; (n = read(m_fds[0], buffer, sizeof buffer)) > 0;)
            strText.append(buffer, static_cast<std::size_t>(n));
        return strText;
    }
    void CloseReader()
    {
        if (m_fds[0] >= 0)
            close(m_fds[0]);
        // Keeps the destructor from closing the same number twice, when it might already belong to
        // another file.
        m_fds[0] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

std::string Line(int n)
{
    return "line " + std::to_string(n) + " of the text that waits for its reader\n";
}

// Writes 2000 lines, far more than the pipe or terminal takes: no write waits.
double WriteMany(COutStream& stream)
{
    // The lines come to 94890 bytes, against 4096 in the pipe. Write's results are left aside, as
    // only the time counts here.
    const auto tpStart = Clock::now();
    for (int n = 0; n < 2000; ++n)
        stream.Write(Line(n));
    return SecondsSince(tpStart);
}

TEST(OutStreamTest, DataNobodyReadsFailsAfterTheStallWithoutEverWaiting)
{
    CPipe pipe;
    COutStream stream(pipe.Writer(), COutStream::EOnStall::FAIL);
    stream.SetStallLimit(STALL);
    EXPECT_LT(WriteMany(stream), 0.5);
    EXPECT_FALSE(stream.Failed()) << "failed before the stall limit";
    // The descriptor the others share keeps blocking: only the stream's own does not.
    EXPECT_EQ(fcntl(pipe.Writer(), F_GETFL) & O_NONBLOCK, 0);

    const auto tpStart = Clock::now();
    // An empty function means nothing interrupts the wait, so it is the stall limit that ends it.
    EXPECT_FALSE(stream.Finish({}));
    EXPECT_LT(SecondsSince(tpStart), 0.5);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.Problem(), "nothing read it for 0.2 s");
    EXPECT_FALSE(stream.Write("after the failure\n"));
    // What the reader does get is the text from its start, in order.
    const std::string strRead = pipe.ReadAll();
    // A search that may only match at position 0, so a test for a prefix.
    EXPECT_EQ(strRead.rfind(Line(0), 0), 0u);
}

TEST(OutStreamTest, MessagesNobodyReadsAreDroppedAndNotedWhenTheReaderComesBack)
{
    CPipe pipe;
    COutStream stream(pipe.Writer(), COutStream::EOnStall::DROP);
    stream.SetStallLimit(STALL);
    WriteMany(stream);
    // Longer than the limit, so that the Drain below finds the stream stalled.
    std::this_thread::sleep_for(STALL + 50ms);
    stream.Drain();
    EXPECT_TRUE(stream.Empty()) << "a stalled stream keeps nothing";
    // Fewer than 100 of the 2000 lines fit in the pipe, so the bound leaves ample room.
    EXPECT_GT(stream.Lost(), 1000);
    EXPECT_FALSE(stream.Failed());
    EXPECT_FALSE(stream.Write("while nobody reads\n"));

    // Emptying the pipe is what brings the reader back; the next Write then has room for the note
    // and its own line.
    const std::string strFirst = pipe.ReadAll();
    EXPECT_TRUE(stream.Write("the reader is back\n"));
    EXPECT_TRUE(stream.Finish({}));
    const std::string strAfter = pipe.ReadAll();
    const std::string strNote = "[" + std::to_string(stream.Lost()) + " lines were lost here: nothing read them for 0.2 s]\n";
    // A line cut off by the stall is ended before the note.
    const std::string strStart = strFirst.back() == '\n' ? "" : "\n";
    EXPECT_EQ(strAfter, strStart + strNote + "the reader is back\n");
}

TEST(OutStreamTest, AReaderThatHasGoneFailsAtOnce)
{
    // By default SIGPIPE would end the test process at the first write; ignored, the write fails
    // with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    for (COutStream::EOnStall eOnStall : {COutStream::EOnStall::FAIL, COutStream::EOnStall::DROP}) {
        CPipe pipe;
        pipe.CloseReader();
        COutStream stream(pipe.Writer(), eOnStall);
        EXPECT_FALSE(stream.Write("nobody\n"));
        // DROP forgives a reader that is slow, not one that has gone: both modes must fail here.
        EXPECT_TRUE(stream.Failed());
        EXPECT_EQ(stream.Errno(), EPIPE);
        EXPECT_FALSE(stream.Finish({}));
    }
}

TEST(OutStreamTest, ATerminalNobodyReadsHoldsNoWriteAndASignalEndsTheLastWait)
{
    CPtyPair terminal;
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    const int nSlave = open(terminal.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(nSlave, 0);
    COutStream stream(nSlave, COutStream::EOnStall::FAIL, true);
    EXPECT_LT(WriteMany(stream), 0.5);
    EXPECT_FALSE(stream.Empty());
    const auto tpStart = Clock::now();
    // The function reports a signal from the start, so Finish gives up at once although text is
    // still waiting.
    EXPECT_FALSE(stream.Finish([] { return true; }));
    EXPECT_LT(SecondsSince(tpStart), 0.1);
    EXPECT_FALSE(stream.Failed()) << "a signal is no failure of the stream";
}

TEST(OutStreamTest, ASlowReaderGetsEveryByteInOrder)
{
    CPipe pipe;
    // Belongs to the reader thread until join; the test looks at it only after that.
    std::string strRead;
    std::atomic<bool> bStop{false};
    std::thread reader([&] {
        while (!bStop) {
            strRead += pipe.ReadAll();
            std::this_thread::sleep_for(2ms);
        }
        // Takes what arrived between the last pass and the flag. Finish has returned by then, so
        // nothing is written later.
        strRead += pipe.ReadAll();
    });
    std::string strWritten;
    {
        COutStream stream(pipe.Writer(), COutStream::EOnStall::FAIL);
        for (int n = 0; n < 3000; ++n) {
            strWritten += Line(n);
            stream.Write(Line(n));
            if (n % 100 == 0)
                stream.Drain();
        }
        EXPECT_TRUE(stream.Finish({}));
    }
    bStop = true;
    reader.join();
    EXPECT_EQ(strRead.size(), strWritten.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(strRead == strWritten);
}

TEST(OutStreamTest, AFileGetsEveryWriteWhole)
{
    // The process id keeps test runs at the same time from sharing a file.
    const std::string strPath = ::testing::TempDir() + "qv_outstream_" + std::to_string(getpid()) + ".log";
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(nFd, 0);
    std::string strWritten;
    {
        COutStream stream(nFd, COutStream::EOnStall::FAIL, true);
        for (int n = 0; n < 500; ++n) {
            strWritten += Line(n);
            // No Drain or Finish follows in this test, so each line must reach the file within its
            // own Write.
            EXPECT_TRUE(stream.Write(Line(n)));
            EXPECT_TRUE(stream.Empty()) << "a file waits for no reader";
        }
    }
    std::string strRead;
    if (FILE* pFile = std::fopen(strPath.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
            strRead.append(buffer, n);
        std::fclose(pFile);
    }
    std::remove(strPath.c_str());
    EXPECT_TRUE(strRead == strWritten);
}

}  // namespace
