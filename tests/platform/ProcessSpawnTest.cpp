// The process spawner and the path resolver against real programs and a
// folder of the test's making.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "PathResolve.h"
#include "ProcessSpawn.h"

using namespace std::chrono_literals;

namespace {

// All a pipe brings until its end, bounded.
std::string ReadToEnd(int nFd)
{
    std::string strText;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{nFd, POLLIN, 0};
        // Waits at most 100 ms, so that the deadline is looked at again even when the pipe stays
        // silent.
        poll(&pfd, 1, 100);
        char buffer[256];
        const ssize_t n = read(nFd, buffer, sizeof buffer);
        // 0 comes only once every writing end is closed. A negative result, such as from an empty
        // non-blocking pipe, just goes round again.
        if (n == 0)
            break;
        if (n > 0)
            strText.append(buffer, static_cast<std::size_t>(n));
    }
    // After the deadline this is the text so far, which then fails the caller's comparison.
    return strText;
}

bool ReapWithin(CSpawnedProcess& child, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!child.Reap() && std::chrono::steady_clock::now() < deadline)
        usleep(2000);
    // Asks for the state rather than the loop's outcome, so a child reaped on the very last try
    // still counts.
    return child.End().bEnded;
}

SSpawnRequest Shell(const std::string& strScript)
{
    SSpawnRequest request;
    request.strProgram = "/bin/sh";
    // The first argument is the program's own name, argv[0]; the script follows -c.
    request.args = {"sh", "-c", strScript};
    return request;
}

// The child gets its streams as asked and nothing else of the parent's: a
// descriptor the parent left inheritable, its blocked signals.
TEST(ProcessSpawnTest, TheChildGetsItsStreamsAndNothingElse)
{
    // dup leaves close-on-exec off in the copy, so an exec alone would pass it on to the child.
    const int nLeaky = dup(STDERR_FILENO);  // no close-on-exec
    ASSERT_GE(nLeaky, 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // A blocked signal mask is inherited through fork and exec, so the child would start with
    // SIGTERM blocked unless the spawner resets it. The old mask is kept to be put back after the
    // start.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);

    // Each expectation becomes a line of output: read finds the null device at its end and leaves
    // x empty, "leaked" appears only if the descriptor exists in the child, and grep prints the
    // child's blocked signals.
    SSpawnRequest request = Shell("read x; echo \"in:$x\"; echo err >&2; "
                                  "test -e /proc/self/fd/" + std::to_string(nLeaky) + " && echo leaked; "
                                  "grep SigBlk /proc/self/status; exit 3");
    request.eIn = EChildStream::NULL_DEVICE;
    request.eOut = EChildStream::PIPE;
    request.eErr = EChildStream::PIPE;
    CSpawnedProcess child;
    SSpawnFailure failure;
    ASSERT_TRUE(child.Start(request, failure)) << static_cast<int>(failure.eStep) << " " << failure.nErrno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(nLeaky);
    EXPECT_NE(fcntl(child.OutFd(), F_GETFL) & O_NONBLOCK, 0) << "the parent's end never blocks its reader";

    // SIGTERM is signal 15, so had it stayed blocked the mask would end in 4000 instead of 0000.
    EXPECT_EQ(ReadToEnd(child.OutFd()), "in:\nSigBlk:\t0000000000000000\n");
    EXPECT_EQ(ReadToEnd(child.ErrFd()), "err\n");
    ASSERT_TRUE(ReapWithin(child, 5000ms));
    EXPECT_EQ(child.End().Describe(), "exit 3");
    EXPECT_FALSE(child.Running());
}

TEST(ProcessSpawnTest, AProgramThatCannotRunIsTheStartsFailure)
{
    SSpawnRequest request;
    request.strProgram = "/nonexistent/program";
    request.args = {"program"};
    request.eOut = EChildStream::PIPE;
    CSpawnedProcess child;
    SSpawnFailure failure;
    EXPECT_FALSE(child.Start(request, failure));
    // The failure to exec happens in the child, yet Start itself reports it with the step and
    // errno.
    EXPECT_EQ(failure.eStep, ESpawnStep::EXEC);
    EXPECT_EQ(failure.nErrno, ENOENT);
    EXPECT_FALSE(child.Running());
    // A pipe was asked for, but a failed start leaves no descriptor behind.
    EXPECT_EQ(child.OutFd(), -1);
}

// A child in a group of its own is stopped with what it started; one that
// ignores SIGTERM is killed after the grace, and Stop keeps to its bounds.
TEST(ProcessSpawnTest, StopEndsTheWholeGroupWithinItsGraces)
{
    // An ignored signal stays ignored in programs the shell starts, so sleep survives SIGTERM too.
    // The script prints the pid of sleep, and wait keeps the shell alive.
    SSpawnRequest request = Shell("trap '' TERM; sleep 30 & echo $!; wait");
    request.eOut = EChildStream::PIPE;
    request.bOwnGroup = true;
    CSpawnedProcess child;
    SSpawnFailure failure;
    ASSERT_TRUE(child.Start(request, failure));
    // A group's id is the pid of its leader, so equality shows that the child leads its own.
    EXPECT_EQ(getpgid(static_cast<pid_t>(child.Pid())), static_cast<pid_t>(child.Pid()));
    std::string strLine;
    // The descriptor does not block, so the line is polled for: 500 tries of 10 ms, about 5 s.
    for (int i = 0; i < 500 && strLine.find('\n') == std::string::npos; ++i) {
        char buffer[64];
        const ssize_t n = read(child.OutFd(), buffer, sizeof buffer);
        if (n > 0)
            strLine.append(buffer, static_cast<std::size_t>(n));
        else
            usleep(10000);
    }
    const pid_t nSleep = static_cast<pid_t>(std::stol(strLine));

    const auto tpStop = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.Stop(200ms, 2000ms));
    // The graces add up to 2200 ms, which leaves 300 ms for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - tpStop, 2500ms);
    EXPECT_EQ(child.End().nSignal, SIGKILL);
    // The grandchild went with the group (it is init's to reap by now).
    bool bGone = false;
    for (int i = 0; i < 200 && !bGone; ++i) {
        // Signal 0 only asks whether the process exists. A dead one still exists until it is
        // reaped, hence the repeated tries, for about 2 s.
        bGone = kill(nSleep, 0) != 0 && errno == ESRCH;
        usleep(10000);
    }
    EXPECT_TRUE(bGone);
}

TEST(PathResolveTest, LinksAreFollowedAndWhatNamesNothingSaysWhy)
{
    char szDir[] = "/tmp/qv_path_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    // The temporary folder's own path may lead through a link; resolved first, it can be compared
    // with the results below.
    const std::string strDir = ResolvedPath(szDir);
    ASSERT_FALSE(strDir.empty());
    const std::string strFile = strDir + "/file";
    close(open(strFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // A relative target counts from the link's own folder, not from the working directory.
    ASSERT_EQ(symlink("file", (strDir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (strDir + "/dangling").c_str()), 0);

    // Starts at -1 to show that a success writes 0 and does not merely leave the value alone.
    int nErrno = -1;
    EXPECT_EQ(ResolvedPath(strDir + "/./link", &nErrno), strFile);
    EXPECT_EQ(nErrno, 0);
    EXPECT_EQ(ResolvedPath(strDir + "/dangling", &nErrno), "");
    EXPECT_EQ(nErrno, ENOENT);

    // unlink removes a link itself and not its target, and rmdir needs the folder empty.
    for (const char* szName : {"/link", "/dangling", "/file"})
        unlink((strDir + szName).c_str());
    rmdir(strDir.c_str());
}

}  // namespace
