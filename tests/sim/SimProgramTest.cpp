// backplane-sim as a program: its first output line, --link, --once, dumps,
// signals and exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "HexGen.h"
#include "HexWriter.h"
#include "SimClient.h"
#include "SimFixture.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 5000ms;

// One run of the program with its standard output on a pipe.
class CSimProcess {
public:
    virtual ~CSimProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_hOut >= 0)
            ::close(m_hOut);
    }

    bool Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), QV_SIM_BINARY);
        std::vector<char*> argv;
        for (std::string& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const int rc = posix_spawn(&m_pid, QV_SIM_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_hOut = pipeFds[0];
        return rc == 0;
    }

    // Standard output up to the first LF, or all of it once the program has closed it.
    std::string ReadLine()
    {
        std::string strOut;
        const auto tpDeadline = std::chrono::steady_clock::now() + kTimeout;
        char c = 0;
        while (std::chrono::steady_clock::now() < tpDeadline) {
            pollfd pfd{m_hOut, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            if (::read(m_hOut, &c, 1) != 1 || c == '\n')
                break;
            strOut += c;
        }
        return strOut;
    }

    // The exit status, or -1 when it does not end in time.
    int Wait()
    {
        const auto tpDeadline = std::chrono::steady_clock::now() + kTimeout;
        while (std::chrono::steady_clock::now() < tpDeadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void Signal(int nSignal) { ::kill(m_pid, nSignal); }

private:
    pid_t m_pid = -1;
    int m_hOut = -1;
};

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
    EXPECT_EQ(client.ReadUntil(":>", kTimeout), "[BTL-ZR]\r\n:>");
    client.Write(command);
    client.ReadUntil("\r\n", kTimeout);
    std::string strReply;
    for (const std::string& strLine : lines) {
        client.Write(strLine + "\r\n");
        strReply = client.ReadUntil(IsCompleteLineReply, kTimeout);
    }
    return strReply;
}

TEST(SimProgramTest, OnceWithLinkDownloadsDumpsAndCleansUp)
{
    const std::string strLink = TempPath("sim_program_link");
    const std::string strDump = TempPath("sim_program_flash.bin");
    ::unlink(strLink.c_str());
    ::unlink(strDump.c_str());
    CSimProcess process;
    ASSERT_TRUE(process.Start({"--link", strLink, "--once", "--dump-flash", strDump}));
    const std::string strPath = process.ReadLine();
    ASSERT_EQ(strPath.rfind("/dev/pts/", 0), 0u) << strPath;
    char target[256] = {};
    ASSERT_GT(::readlink(strLink.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(strPath, target);

    CSimClient client;
    ASSERT_TRUE(client.Open(strLink));
    const std::vector<std::uint8_t> data = PatternBytes(3000, 11);
    EXPECT_EQ(Download(client, "fF", HexRecords(0x0400, data, 32)), "OK\r\n:>");
    EXPECT_EQ(process.Wait(), 0);
    EXPECT_FALSE(Exists(strLink));
    EXPECT_EQ(ReadFile(strDump), data);
    ::unlink(strDump.c_str());
}

TEST(SimProgramTest, FailedDownloadWithOnceExitsWithThree)
{
    CSimProcess process;
    ASSERT_TRUE(process.Start({"--once", "--flash-size", "1K"}));
    CSimClient client;
    ASSERT_TRUE(client.Open(process.ReadLine()));
    EXPECT_EQ(Download(client, "fF", {HexRecord(0x00, 0x0400, {1})}), "P");
    EXPECT_EQ(process.Wait(), 3);
}

TEST(SimProgramTest, TerminationSignalWritesDumpAndRemovesLink)
{
    const std::string strLink = TempPath("sim_program_link_term");
    const std::string strDump = TempPath("sim_program_eeprom.bin");
    ::unlink(strDump.c_str());
    // A stale link from an earlier run is replaced.
    ::unlink(strLink.c_str());
    ASSERT_EQ(::symlink("/nonexistent", strLink.c_str()), 0);
    CSimProcess process;
    ASSERT_TRUE(process.Start({"--link", strLink, "--dump-eeprom", strDump, "--unit", "3"}));
    process.ReadLine();
    CSimClient client;
    ASSERT_TRUE(client.Open(strLink));
    const std::vector<std::uint8_t> data = PatternBytes(100, 5);
    EXPECT_EQ(Download(client, "eE", HexRecords(0, data, 16)), "OK\r\n:>");
    client.Close();
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
    EXPECT_FALSE(Exists(strLink));
    EXPECT_EQ(ReadFile(strDump), data);
    ::unlink(strDump.c_str());
}

TEST(SimProgramTest, HelpAndBadArguments)
{
    {
        CSimProcess process;
        ASSERT_TRUE(process.Start({"--help"}));
        EXPECT_EQ(process.ReadLine(), "Usage: backplane-sim [options]");
        EXPECT_EQ(process.Wait(), 0);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--unit"}, {"--unit", "256"}, {"--reply-char", "3"}, {"--baud", "fast"}}) {
        CSimProcess process;
        ASSERT_TRUE(process.Start(args));
        EXPECT_EQ(process.ReadLine(), "") << args[0];
        EXPECT_EQ(process.Wait(), 2) << args[0];
    }
}

}  // namespace
