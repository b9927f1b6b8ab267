// backplane-sim as a program: its first output line, --link, --once, dumps,
// signals and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "ChildProcess.h"
#include "HexGen.h"
#include "HexWriter.h"
#include "SimClient.h"
#include "SimFixture.h"

using namespace std::chrono_literals;

namespace {

constexpr auto TIMEOUT = 5000ms;

// One run of the program with its standard output on a pipe; its standard
// input and error are this process's.
bool StartSim(CChildProcess& process, std::vector<std::string> args)
{
    args.insert(args.begin(), QV_SIM_BINARY);
    SChildOptions io;
    io.in.eIo = EChildIo::INHERIT;
    io.err.eIo = EChildIo::INHERIT;
    return process.Start(args, io);
}

// Standard output up to the first LF, or all of it once the program has closed it.
std::string FirstLine(CChildProcess& process)
{
    std::string strLine;
    process.ReadLine(strLine, TIMEOUT);
    return strLine;
}

// The exit status, or -1 when it does not end in time.
int ExitStatus(CChildProcess& process)
{
    return process.WaitFor(TIMEOUT) ? process.Exit().Code() : -1;
}

// Unique per process: other build trees may run the same tests at the same time.
std::string TempPath(const char* name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

bool Exists(const std::string& strPath)
{
    struct stat st{};
    return ::lstat(strPath.c_str(), &st) == 0;
}

std::vector<std::uint8_t> ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Wakes the board, starts a download with the command and sends the lines; the last reply.
std::string Download(CSimClient& client, const char* command, const std::vector<std::string>& lines)
{
    client.Write("CON");
    EXPECT_EQ(client.ReadUntil(":>", TIMEOUT), "[BTL-ZR]\r\n:>");
    client.Write(command);
    client.ReadUntil("\r\n", TIMEOUT);
    std::string strReply;
    for (const std::string& strLine : lines) {
        client.Write(strLine + "\r\n");
        strReply = client.ReadUntil(IsCompleteLineReply, TIMEOUT);
    }
    return strReply;
}

TEST(SimProgramTest, OnceWithLinkDownloadsDumpsAndCleansUp)
{
    const std::string strLink = TempPath("sim_program_link");
    const std::string strDump = TempPath("sim_program_flash.bin");
    ::unlink(strLink.c_str());
    ::unlink(strDump.c_str());
    CChildProcess process;
    ASSERT_TRUE(StartSim(process, {"--link", strLink, "--once", "--dump-flash", strDump}));
    const std::string strPath = FirstLine(process);
    ASSERT_EQ(strPath.rfind("/dev/pts/", 0), 0u) << strPath;
    char target[256] = {};
    ASSERT_GT(::readlink(strLink.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(strPath, target);

    CSimClient client;
    ASSERT_TRUE(client.Open(strLink));
    const std::vector<std::uint8_t> data = PatternBytes(3000, 11);
    EXPECT_EQ(Download(client, "fF", HexRecords(0x0400, data, 32)), "OK\r\n:>");
    EXPECT_EQ(ExitStatus(process), 0);
    EXPECT_FALSE(Exists(strLink));
    EXPECT_EQ(ReadFile(strDump), data);
    ::unlink(strDump.c_str());
}

TEST(SimProgramTest, FailedDownloadWithOnceExitsWithThree)
{
    CChildProcess process;
    ASSERT_TRUE(StartSim(process, {"--once", "--flash-size", "1K"}));
    CSimClient client;
    ASSERT_TRUE(client.Open(FirstLine(process)));
    EXPECT_EQ(Download(client, "fF", {HexRecord(0x00, 0x0400, {1})}), "P");
    EXPECT_EQ(ExitStatus(process), 3);
}

TEST(SimProgramTest, TerminationSignalWritesDumpAndRemovesLink)
{
    const std::string strLink = TempPath("sim_program_link_term");
    const std::string strDump = TempPath("sim_program_eeprom.bin");
    ::unlink(strDump.c_str());
    // A stale link from an earlier run is replaced.
    ::unlink(strLink.c_str());
    ASSERT_EQ(::symlink("/nonexistent", strLink.c_str()), 0);
    CChildProcess process;
    ASSERT_TRUE(StartSim(process, {"--link", strLink, "--dump-eeprom", strDump, "--unit", "3"}));
    FirstLine(process);
    CSimClient client;
    ASSERT_TRUE(client.Open(strLink));
    const std::vector<std::uint8_t> data = PatternBytes(100, 5);
    EXPECT_EQ(Download(client, "eE", HexRecords(0, data, 16)), "OK\r\n:>");
    client.Close();
    process.Signal(SIGTERM);
    EXPECT_EQ(ExitStatus(process), 0);
    EXPECT_FALSE(Exists(strLink));
    EXPECT_EQ(ReadFile(strDump), data);
    ::unlink(strDump.c_str());
}

TEST(SimProgramTest, HelpAndBadArguments)
{
    {
        CChildProcess process;
        ASSERT_TRUE(StartSim(process, {"--help"}));
        EXPECT_EQ(FirstLine(process), "Usage: backplane-sim [options]");
        EXPECT_EQ(ExitStatus(process), 0);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--unit"}, {"--unit", "256"}, {"--reply-char", "3"}, {"--baud", "fast"}}) {
        CChildProcess process;
        ASSERT_TRUE(StartSim(process, args));
        EXPECT_EQ(FirstLine(process), "") << args[0];
        EXPECT_EQ(ExitStatus(process), 1) << args[0];  // bad usage, as for the other two programs
    }
}

}  // namespace
