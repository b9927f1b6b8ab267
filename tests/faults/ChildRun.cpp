/*
 * Starts a program through posix_spawn with both output streams on one temporary file, then polls
 * it every two milliseconds until it ends or the limit passes. The caller's function runs in this
 * same thread between polls, so a slow one delays both the noticing of an exit and the time limit.
 * The output file is read only after the child is reaped, then removed.
 */
#include "ChildRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

SChildResult RunChild(const std::string& strProgram, const std::vector<std::string>& args,
                      const std::function<void()>& fnWhileRunning, std::chrono::milliseconds limit)
{
    SChildResult result;
    static int s_nRun = 0;
    // The pid keeps test processes apart and the counter keeps runs within one process apart.
    const std::string strOut = "/tmp/qv_faults_child_" + std::to_string(getpid()) + "_" + std::to_string(++s_nRun);
    std::vector<std::string> argStrings = args;
    argStrings.insert(argStrings.begin(), strProgram);
    // These pointers lead into argStrings, so they are taken only after the insert, which may move
    // the strings.
    std::vector<char*> argv;
    for (std::string& strArg : argStrings)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicating descriptor 1, not opening the file again, gives both streams one file offset, so
    // neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.strOutput = "posix_spawn failed";
        return result;
    }

    const auto tpDeadline = std::chrono::steady_clock::now() + limit;
    int nStatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &nStatus, WNOHANG);
        if (done == pid)
            break;
        // Tested only after waitpid found the child still running, so an exit already there counts
        // even past the deadline.
        if (std::chrono::steady_clock::now() > tpDeadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
            result.bHung = true;
            break;
        }
        if (fnWhileRunning)
            fnWhileRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!result.bHung) {
        if (WIFEXITED(nStatus))
            result.nExitCode = WEXITSTATUS(nStatus);
        else if (WIFSIGNALED(nStatus))
            result.nSignal = WTERMSIG(nStatus);
    }
    std::ifstream in(strOut);
    std::stringstream text;
    text << in.rdbuf();
    result.strOutput = text.str();
    std::remove(strOut.c_str());
    return result;
}

std::string Describe(const SChildResult& result)
{
    // Asked first: a hung run leaves nSignal at 0 and would otherwise read "exit -1".
    if (result.bHung)
        return "hung";
    if (result.nSignal != 0)
        return "signal " + std::to_string(result.nSignal);
    return "exit " + std::to_string(result.nExitCode);
}
