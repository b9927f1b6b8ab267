// What the production line needs of Windows: a child with its output on
// pipes that are read without waiting, its stop event taken as SIGTERM, a
// kill, output that never waits for a reader that reads nothing, and the
// results file appended whole under its lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "OutStream.h"
#include "PipeWait.h"
#include "ProcessSpawn.h"
#include "ResultsFile.h"
#include "SystemFacts.h"
#include "WinText.h"

namespace {

// The child program is looked for in the folder of the running test: everything up to and
// including the last slash or backslash is kept, so from C:\t\a.exe the first 5 characters, C:\t\,
// remain. A path without a separator gives npos + 1, which is 0, and leaves the bare file name.
std::string ChildPath()
{
    std::string strSelf = OwnProgram();
    return strSelf.substr(0, strSelf.find_last_of("\\/") + 1) + QV_STOP_CHILD;
}

// Everything on the child's pipe until it ends, or `until` is seen, or 10 s pass.
std::string ReadUntil(CSpawnedProcess& child, int nFd, const std::string& strUntil = "")
{
    std::string strText;
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < tpEnd) {
        std::vector<bool> ready;
        // Short waits of 50 ms let the loop look at its 10 s limit even when the child stays
        // silent.
        WaitForInput({nFd}, ready, 50);
        char buffer[256];
        const long n = ReadWaiting(nFd, buffer, sizeof buffer);
        // Zero is the end of the pipe. A negative result adds nothing and the loop tries again, so
        // a time-out returns whatever text has come so far.
        if (n == 0)
            break;
        if (n > 0)
            strText.append(buffer, static_cast<std::size_t>(n));
        // The whole text is searched, not just the last piece, because the marker may be split
        // between two reads. Bytes that arrive behind it in the same read are returned too.
        if (!strUntil.empty() && strText.find(strUntil) != std::string::npos)
            break;
    }
    (void)child;
    return strText;
}

// Polls every 10 ms. Reap comes before the clock in the condition, so even a limit of zero makes
// one attempt.
bool ReapWithin(CSpawnedProcess& child, std::chrono::milliseconds limit)
{
    const auto tpEnd = std::chrono::steady_clock::now() + limit;
    while (!child.Reap() && std::chrono::steady_clock::now() < tpEnd)
        Sleep(10);
    return child.End().bEnded;
}

// The first of the args stands in the place of argv[0], so "child", "echo", TEXT reaches the child
// as the argc of 3 that it tests for.
SSpawnRequest Request(std::vector<std::string> args)
{
    SSpawnRequest request;
    request.strProgram = ChildPath();
    request.args = std::move(args);
    request.eIn = EChildStream::NULL_DEVICE;
    request.eOut = EChildStream::PIPE;
    request.eErr = EChildStream::PIPE;
    request.bOwnGroup = true;
    return request;
}

TEST(WinLineTest, AChildsOutputComesThroughItsPipesAndItsExitCodeAfter)
{
    CSpawnedProcess child;
    SSpawnFailure failure;
    ASSERT_TRUE(child.Start(Request({"child", "echo", "hello world"}), failure)) << failure.nErrno;
    // Reading one pipe to its end before the other works because the child writes only a few bytes
    // to each. A child that filled the error pipe would block and never close its output.
    EXPECT_EQ("hello world\n", ReadUntil(child, child.OutFd()));
    EXPECT_EQ("err hello world\n", ReadUntil(child, child.ErrFd()));
    ASSERT_TRUE(ReapWithin(child, std::chrono::seconds(10)));
    EXPECT_EQ(3, child.End().nExitCode);
    EXPECT_EQ("exit 3", child.End().Describe());
}

TEST(WinLineTest, SigtermIsTheStopEventAndSigkillEndsTheChild)
{
    CSpawnedProcess stopped;
    SSpawnFailure failure;
    ASSERT_TRUE(stopped.Start(Request({"child", "wait"}), failure)) << failure.nErrno;
    // The child prints this after installing its handlers, so the stop cannot arrive before it is
    // ready to take it.
    ASSERT_EQ("ready\n", ReadUntil(stopped, stopped.OutFd(), "\n"));
    stopped.Signal(CHILD_SIGTERM);
    EXPECT_EQ("interrupted (SIGTERM)\n", ReadUntil(stopped, stopped.OutFd(), "\n"));
    ASSERT_TRUE(ReapWithin(stopped, std::chrono::seconds(10)));
    EXPECT_EQ(143, stopped.End().nExitCode);  // 128 + SIGTERM, as on Linux

    CSpawnedProcess killed;
    ASSERT_TRUE(killed.Start(Request({"child", "wait"}), failure)) << failure.nErrno;
    ASSERT_EQ("ready\n", ReadUntil(killed, killed.OutFd(), "\n"));
    // This child would answer the stop event with exit 143, so the SIGKILL description below shows
    // that it was really killed.
    EXPECT_TRUE(killed.Stop(std::chrono::milliseconds(0), std::chrono::seconds(5)));
    EXPECT_EQ("killed by signal 9 (SIGKILL)", killed.End().Describe());
}

TEST(WinLineTest, AProgramThatIsMissingFailsToStart)
{
    SSpawnRequest request = Request({"missing"});
    request.strProgram = ChildPath() + ".missing.exe";
    CSpawnedProcess child;
    SSpawnFailure failure;
    EXPECT_FALSE(child.Start(request, failure));
    EXPECT_EQ(ESpawnStep::EXEC, failure.eStep);
    EXPECT_EQ(ENOENT, failure.nErrno);
    EXPECT_FALSE(child.Running());
}

TEST(WinLineTest, OutputToAPipeNobodyReadsNeverWaits)
{
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&hRead, &hWrite, nullptr, 4096));
    // The descriptor now owns hWrite, so only hRead is closed by handle at the end.
    const int nFd = _open_osfhandle(reinterpret_cast<intptr_t>(hWrite), 0);
    COutStream stream(nFd, COutStream::EOnStall::FAIL, true);
    stream.SetStallLimit(std::chrono::milliseconds(300));
    const std::string strLine(1000, 'x');
    const auto tpStart = std::chrono::steady_clock::now();
    // 200 lines of 1001 bytes are 200200 bytes, far beyond the 4096 asked for the pipe. hRead
    // stays open meanwhile, so the writer meets a stall and not a broken pipe.
    for (int n = 0; n < 200; ++n)
        stream.Write(strLine + "\n");
    EXPECT_FALSE(stream.Finish({}));
    // Waiting out the 300 ms limit for each line would take 60 s, so this bound shows that the
    // stall is paid for about once.
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, std::chrono::seconds(3));
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ("nothing read it for 0.3 s", stream.Problem());
    CloseHandle(hRead);
}

TEST(WinLineTest, RecordsAreAppendedWholeOnLinesOfTheirOwn)
{
    wchar_t szTemp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szTemp);
    const std::string strPath = Utf8FromWide(szTemp) + "qv-results-" + std::to_string(GetCurrentProcessId()) + ".jsonl";
    std::string strError;
    ASSERT_TRUE(CheckResultsFile(strPath, strError)) << strError;
    // Another writer's torn last line gets its line end first.
    const HANDLE hFile = CreateFileW(WideFromUtf8(strPath).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD nWritten = 0;
    WriteFile(hFile, "{\"torn\"", 7, &nWritten, nullptr);
    CloseHandle(hFile);
    ASSERT_TRUE(AppendResultsRecord(strPath, "{\"board\":1}", strError)) << strError;
    ASSERT_TRUE(AppendResultsRecord(strPath, "{\"board\":2}", strError)) << strError;

    // While another handle holds the lock, a record waits for it.
    const HANDLE hLocked = CreateFileW(WideFromUtf8(strPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED ov{};
    ASSERT_TRUE(LockFileEx(hLocked, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov));
    // The unlocking needs its own thread, as this one is held inside AppendResultsRecord. It names
    // the same range as the lock, which UnlockFileEx requires.
    std::thread unlock([&] {
        Sleep(300);
        OVERLAPPED ovUnlock{};
        UnlockFileEx(hLocked, 0, MAXDWORD, MAXDWORD, &ovUnlock);
    });
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(AppendResultsRecord(strPath, "{\"board\":3}", strError)) << strError;
    // Less than the 300 ms of the sleep, since the thread may have begun it before tpStart was
    // taken.
    EXPECT_GE(std::chrono::steady_clock::now() - tpStart, std::chrono::milliseconds(250));
    // The thread uses hLocked, so it must end before the handle is closed.
    unlock.join();
    CloseHandle(hLocked);

    std::string strText(4096, '\0');
    const HANDLE hRead = CreateFileW(WideFromUtf8(strPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD nRead = 0;
    ReadFile(hRead, strText.data(), static_cast<DWORD>(strText.size()), &nRead, nullptr);
    CloseHandle(hRead);
    strText.resize(nRead);
    EXPECT_EQ("{\"torn\"\n{\"board\":1}\n{\"board\":2}\n{\"board\":3}\n", strText);
    DeleteFileW(WideFromUtf8(strPath).c_str());
}

}  // namespace
