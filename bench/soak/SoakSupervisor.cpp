#include "SoakSupervisor.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The item number of a line "D 17 ..." or "W 17 ...", or -1.
int ItemNumber(const std::string& strLine)
{
    if (strLine.size() < 3 || (strLine[0] != 'D' && strLine[0] != 'W') || strLine[1] != ' ')
        return -1;
    return std::atoi(strLine.c_str() + 2);
}

}  // namespace

SSupervised Supervise(const std::string& strSelf, const std::string& strPart, int nCount, std::uint32_t nSeed,
                      const std::vector<std::string>& extraArgs, int nWatchdogSeconds,
                      const std::function<void(const std::string&)>& fnLine)
{
    SSupervised result;
    int nNext = 0;
    while (nNext < nCount) {
        std::vector<std::string> args = {strSelf, "--worker", strPart, "--from", std::to_string(nNext),
                                         "--to", std::to_string(nCount), "--seed", std::to_string(nSeed)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (std::string& str : args)
            argv.push_back(str.data());
        argv.push_back(nullptr);

        int fds[2];
        if (pipe(fds) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, strSelf.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            std::fprintf(stderr, "soak: cannot start a worker: %s\n", std::strerror(rc));
            break;
        }

        std::string strPending;
        bool bHung = false;
        int nLast = nNext - 1;
        for (;;) {
            pollfd pfd{fds[0], POLLIN, 0};
            const int nReady = poll(&pfd, 1, nWatchdogSeconds * 1000);
            if (nReady == 0) {
                bHung = true;
                kill(pid, SIGKILL);
                break;
            }
            if (nReady < 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            strPending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t nEnd; (nEnd = strPending.find('\n')) != std::string::npos;) {
                const std::string strLine = strPending.substr(0, nEnd);
                strPending.erase(0, nEnd + 1);
                const int nItem = ItemNumber(strLine);
                if (nItem >= 0) {
                    nLast = nItem;
                    ++result.nItems;
                }
                fnLine(strLine);
            }
        }
        close(fds[0]);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        if (bHung) {
            ++result.nHangs;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": no output for " +
                                        std::to_string(nWatchdogSeconds) + " s, killed");
        } else if (WIFSIGNALED(nStatus)) {
            ++result.nCrashes;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": signal " +
                                        std::to_string(WTERMSIG(nStatus)));
        } else if (nLast + 1 < nCount) {
            ++result.nCrashes;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": worker ended with exit " +
                                        std::to_string(WEXITSTATUS(nStatus)));
        }
        if (nLast + 1 >= nCount)
            break;
        // The item it died on is not run again.
        nNext = nLast + 2;
    }
    return result;
}
