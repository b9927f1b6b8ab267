// The shared test kit: a child's descriptors, environment and end as each
// test kit relies on them, and the pty pair's line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "ChildProcess.h"
#include "PtyPair.h"

using namespace std::chrono_literals;

namespace {

// One run of a shell script: how to change the default options (may be empty), the expected end,
// the exact standard output, and a text that standard error must contain.
struct SChildCase {
    const char* pszName;
    const char* pszScript;
    std::function<void(SChildOptions&)> options;
    const char* pszEnd;
    const char* pszOut;
    const char* pszErrHas;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SChildCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// The scripts report on their own surroundings. Reading /dev/null meets end of file at once, so x
// is empty and read returns 1, which prints "[] 1". The terminal case expects stty's rows before
// columns, "30 100". In the environment case an entry with "=" sets a variable and a bare name
// removes it.
const SChildCase CHILD_CASES[] = {
    {"OutputAndErrorApartAndTheExitCode", "echo out; echo err >&2; exit 3", {}, "exit 3", "out\n", "err\n"},
    {"ErrorOnStandardOutputInOrder", "echo a; echo b >&2; echo c",
     [](SChildOptions& o) { o.err.eIo = EChildIo::STDOUT; }, "exit 0", "a\nb\nc\n", ""},
    {"EndedBySignal", "kill -TERM $$", {}, "killed by signal 15", "", ""},
    {"InputFromDevNull", "read x; echo \"[$x] $?\"", {}, "exit 0", "[] 1\n", ""},
    {"ClosedStandardOutput", "test -e /proc/self/fd/1 && echo open >&2 || echo closed >&2",
     [](SChildOptions& o) { o.out.eIo = EChildIo::CLOSED; }, "exit 0", "", "closed"},
    {"StandardErrorOnATerminalOf100Columns", "test -t 2 && stty size <&2 >&2",
     [](SChildOptions& o) { o.err.eIo = EChildIo::TERMINAL; }, "exit 0", "", "30 100"},
    {"EnvironmentSetAndRemoved", "echo \"${QV_KIT_SET:-unset} ${QV_KIT_GONE:-unset}\"",
     [](SChildOptions& o) { o.env = {"QV_KIT_SET=1", "QV_KIT_GONE"}; }, "exit 0", "1 unset\n", ""},
};

class ChildProcessTest : public ::testing::TestWithParam<SChildCase> {};

TEST_P(ChildProcessTest, DescriptorsEnvironmentAndEnd)
{
    const SChildCase& c = GetParam();
    // Set in the parent, so that "unset" in the child's output proves a removal and not a variable
    // that was never there.
    setenv("QV_KIT_GONE", "here", 1);
    SChildOptions options;
    // Calling an empty std::function would throw std::bad_function_call.
    if (c.options)
        c.options(options);
    CChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", c.pszScript}, options)) << child.Error();
    const SChildExit& exit = child.Finish(10s);
    EXPECT_EQ(c.pszEnd, exit.Describe());
    EXPECT_EQ(c.pszOut, child.Out());
    // An empty expected text is found at position 0, so such a case accepts whatever is on
    // standard error.
    EXPECT_NE(std::string::npos, child.Err().find(c.pszErrHas)) << child.Err();
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessTest, ::testing::ValuesIn(CHILD_CASES),
                         [](const ::testing::TestParamInfo<SChildCase>& info) { return info.param.pszName; });

TEST(ChildProcess, AChildThatDoesNotEndIsKilledAtItsBoundAndCountsAsHung)
{
    CChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}));
    int nCalls = 0;
    const auto tpStart = std::chrono::steady_clock::now();
    // The child would sleep for 30 s, so only the 200 ms bound can end this. More than 10 calls in
    // that time means the function runs about every 18 ms or more often.
    const SChildExit& exit = child.Finish(200ms, [&] { ++nCalls; });
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 2s);
    EXPECT_EQ("hung", exit.Describe());
    EXPECT_EQ(-1, exit.nExitCode);
    EXPECT_FALSE(child.Running());
    EXPECT_GT(nCalls, 10) << "the function runs while the child does";
}

TEST(ChildProcess, SignalIsTimedToTheEnd)
{
    CChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}));
    child.Signal(SIGTERM);
    const SChildExit& exit = child.Finish(5s);
    // A child ended by a signal gets the shell's style of code: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(128 + SIGTERM, exit.Code());
    EXPECT_GE(exit.dAfterSignal, 0.0);
    EXPECT_LT(exit.dAfterSignal, 1.0);
}

TEST(ChildProcess, LinesAsTheyComeAndTheRestAtTheEnd)
{
    CChildProcess child;
    SChildOptions options;
    // With the default input, as the /dev/null case shows, "read x" would end at once and the half
    // line "tw" would not stay incomplete.
    options.in.eIo = EChildIo::PIPE;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo one; printf 'tw'; read x; printf 'o\\nthree'"}, options));
    std::string strLine;
    bool bTimedOut = false;
    ASSERT_TRUE(child.ReadLine(strLine, 5s));
    EXPECT_EQ("one", strLine);
    // The child waits for its input: the line is not complete in time.
    EXPECT_FALSE(child.ReadLine(strLine, 100ms, &bTimedOut));
    EXPECT_TRUE(bTimedOut);
    // The partial text is handed out but also kept: the next successful call returns "two", not
    // just "o".
    EXPECT_EQ("tw", strLine);
    // End of input makes "read x" return, and the script goes on to its last printf.
    child.CloseInput();
    ASSERT_TRUE(child.ReadLine(strLine, 5s));
    EXPECT_EQ("two", strLine);
    // The last line has no newline. The call returns false but still delivers the rest, and the
    // cleared flag tells the end of the output from a timeout.
    EXPECT_FALSE(child.ReadLine(strLine, 5s, &bTimedOut));
    EXPECT_FALSE(bTimedOut);
    EXPECT_EQ("three", strLine);
    EXPECT_TRUE(child.Finish(5s).Exited(0));
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy)
{
    CChildProcess child;
    // A failed exec shows up as a false return from Start, not as a child that starts and then
    // exits with an error.
    EXPECT_FALSE(child.Start({"/nonexistent/program"}));
    EXPECT_NE(std::string::npos, child.Error().find("No such file")) << child.Error();
    EXPECT_FALSE(child.Running());
}

TEST(PtyPair, BytesBothWaysAndAReadThatLooksOnceWithoutTime)
{
    CPtyPair pty;
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    const int nPort = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(nPort, 0);
    ASSERT_EQ(3, write(nPort, "a\nb", 3));
    // Raw: no line discipline holds the bytes back. Once they are there, a
    // read without time still takes them.
    pollfd pfd{pty.Master(), POLLIN, 0};
    ASSERT_EQ(1, poll(&pfd, 1, 1000));
    // Poll returns at the first byte, and a read without time makes a single pass, so the rest
    // gets a moment to arrive.
    usleep(20000);
    EXPECT_EQ("a\nb", pty.Read(0ms));
    pty.Write("to the port");
    // The terminal layer hands the bytes to the slave's queue a moment later.
    for (int i = 0; i < 1000 && pty.SlavePending() < 11; ++i)
        usleep(1000);
    EXPECT_EQ(11u, pty.SlavePending());
    // With ECHO on, the text written to the slave would come back to the master here.
    EXPECT_EQ("", pty.Read(20ms)) << "no echo";
    close(nPort);
}

TEST(PtyPair, SlaveSettingsRawOrAsTheKernelOpensThem)
{
    EXPECT_EQ(0u, CPtyPair(EPtyMode::RAW).SlaveSettings().c_lflag & (ICANON | ECHO));
    EXPECT_EQ(tcflag_t(ICANON | ECHO), CPtyPair(EPtyMode::AS_OPENED).SlaveSettings().c_lflag & (ICANON | ECHO));
}

TEST(PtyPair, ClosingTheMasterHangsThePortUp)
{
    CPtyPair pty;
    // Non-blocking, so that the read below cannot hang if the hang-up does not come.
    const int nPort = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nPort, 0);
    pty.CloseMaster();
    pollfd pfd{nPort, POLLIN, 0};
    ASSERT_EQ(1, poll(&pfd, 1, 1000));
    // Poll reports POLLHUP without being asked for it; only POLLIN was requested.
    EXPECT_NE(0, pfd.revents & POLLHUP);
    char c = 0;
    // Accepts both end of file (0) and an error (-1).
    EXPECT_LE(read(nPort, &c, 1), 0);
    // Write sees the master at -1 and throws before it tries to send anything.
    EXPECT_THROW(pty.Write("x"), std::runtime_error);
    close(nPort);
}

}  // namespace
