/*
 * Runs a child with its output and error on separate pipes, and measures how long it takes overall
 * and after a signal. One loop in the calling thread empties the pipes, sends the signal, checks
 * for the end and enforces the limit. Emptying them while the child runs matters, because a full
 * pipe would stall its writer and look like a hang.
 */
#include "CliChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Takes whatever is there and returns at end of file or on an error, which includes EAGAIN. It
// relies on the descriptor being non-blocking; otherwise the last read would wait for the child.
void Drain(int fd, std::string& strText)
{
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            strText.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

double Since(Clock::time_point tp)
{
    return std::chrono::duration<double>(Clock::now() - tp).count();
}

}  // namespace

SCliChildResult RunCliChild(const std::string& strProgram, const std::vector<std::string>& args,
                            const SCliChildOptions& options)
{
    SCliChildResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec drops the original pipe ends in the child; the copies made by dup2 do not
    // carry that flag and survive.
    if (pipe2(outPipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(errPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.strStdoutFile.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, options.strStdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // File actions run in order, so the close comes last and undoes the redirection made above for
    // that descriptor.
    if (options.nClosedFd >= 0 && options.nClosedFd <= 2)
        posix_spawn_file_actions_addclose(&actions, options.nClosedFd);

    std::vector<std::string> argStrings = args;
    argStrings.insert(argStrings.begin(), strProgram);
    std::vector<char*> argv;
    for (std::string& strArg : argStrings)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);

    const auto tpStart = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write ends, since a pipe reports end of file only once no writer is
    // left.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.strErr = "posix_spawn failed";
        return result;
    }

    Clock::time_point tpSignalled{};
    bool bSignalled = false;
    int nStatus = 0;
    for (;;) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        // Waits at most a millisecond for output, which also paces the loop; the result is not
        // needed because Drain copes with an empty pipe.
        poll(fds, 2, 1);
        Drain(outPipe[0], result.strOut);
        Drain(errPipe[0], result.strErr);
        // Sent before waitpid in each pass: the child is not reaped yet, so the pid cannot belong
        // to another process.
        if (options.nSignal != 0 && !bSignalled && Clock::now() - tpStart >= options.signalAt) {
            kill(pid, options.nSignal);
            tpSignalled = Clock::now();
            bSignalled = true;
        }
        if (waitpid(pid, &nStatus, WNOHANG) == pid)
            break;
        if (Clock::now() - tpStart > options.limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            result.bHung = true;
            break;
        }
    }
    result.dSeconds = Since(tpStart);
    // Without a signal sent, dAfterSignal keeps its -1, as when the child ends before signalAt.
    if (bSignalled)
        result.dAfterSignal = Since(tpSignalled);
    if (!result.bHung) {
        if (WIFEXITED(nStatus))
            result.nExit = WEXITSTATUS(nStatus);
        else if (WIFSIGNALED(nStatus))
            result.nKilledBy = WTERMSIG(nStatus);
    }
    // What is left in the pipes once the writer is gone.
    Drain(outPipe[0], result.strOut);
    Drain(errPipe[0], result.strErr);
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}

std::string DescribeChild(const SCliChildResult& result)
{
    // A run killed at the limit has neither exit code nor signal recorded, so this test precedes
    // the others. A child that never started reads "exit -1".
    if (result.bHung)
        return "hung";
    if (result.nKilledBy != 0)
        return "killed by signal " + std::to_string(result.nKilledBy);
    return "exit " + std::to_string(result.nExit);
}
