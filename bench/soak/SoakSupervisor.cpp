/*
 * Works through items 0 to nCount - 1 of one soak part with a chain of worker processes, normally
 * just one. Each worker gets the range still to do and reports on a pipe; every line goes to the
 * caller's handler, and the item numbers in them show how far the worker came. When its output
 * ends or stalls, the worker is judged as hung, crashed or done, and a successor takes over behind
 * the item that was lost.
 */
#include "SoakSupervisor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ChildProcess.h"

namespace {

// The item number of a line "D 17 ...", "W 17 ..." or "L 17 ...", or -1.
int ItemNumber(const std::string& strLine)
{
    // The length check comes first so that the two index accesses stay within the line.
    if (strLine.size() < 3 || (strLine[0] != 'D' && strLine[0] != 'W' && strLine[0] != 'L') || strLine[1] != ' ')
        return -1;
    return std::atoi(strLine.c_str() + 2);
}

}  // namespace

SSupervised Supervise(const std::string& strSelf, const std::string& strPart, int nCount, std::uint32_t nSeed,
                      const std::vector<std::string>& extraArgs, int nWatchdogSeconds,
                      const std::function<void(const std::string&)>& fnLine)
{
    SSupervised result;
    const auto watchdog = std::chrono::seconds(nWatchdogSeconds);
    // The worker's item lines come on a pipe; its diagnostics go where ours do.
    SChildOptions io;
    io.in.eIo = EChildIo::INHERIT;
    io.err.eIo = EChildIo::INHERIT;
    int nNext = 0;
    while (nNext < nCount) {
        std::vector<std::string> args = {strSelf, "--worker", strPart, "--from", std::to_string(nNext),
                                         "--to", std::to_string(nCount), "--seed", std::to_string(nSeed)};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        CChildProcess worker;
        if (!worker.Start(args, io)) {
            std::fprintf(stderr, "soak: cannot start a worker: %s\n", worker.Error().c_str());
            break;
        }

        // A worker that dies before its first line is thereby blamed for item nNext. The next
        // start then lies at least one further on, so the loop ends even if every worker dies at
        // once.
        int nLast = nNext - 1;
        std::string strLine;
        bool bTimedOut = false;
        while (worker.ReadLine(strLine, watchdog, &bTimedOut)) {
            const int nItem = ItemNumber(strLine);
            if (nItem >= 0) {
                nLast = nItem;
                ++result.nItems;
            }
            fnLine(strLine);
        }
        // A worker that closes its output but does not exit within the watchdog time is a hang
        // too.
        const bool bHung = bTimedOut || !worker.WaitFor(watchdog);
        if (bHung)
            worker.Kill();
        const SChildExit& exit = worker.Exit();
        // Tested before the signal, so a worker killed here is not also counted as a crash.
        if (bHung) {
            ++result.nHangs;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": no output for " +
                                        std::to_string(nWatchdogSeconds) + " s, killed");
        } else if (exit.nSignal != 0) {
            ++result.nCrashes;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": signal " +
                                        std::to_string(exit.nSignal));
        } else if (nLast + 1 < nCount) {
            ++result.nCrashes;
            result.crashNotes.push_back(strPart + " " + std::to_string(nLast + 1) + ": worker ended with exit " +
                                        std::to_string(exit.nExitCode));
        }
        // With 10 items and a death after item 3 was reported, nLast is 3, the note names item 4
        // and the next worker starts at 5.
        if (nLast + 1 >= nCount)
            break;
        // The item it died on is not run again.
        nNext = nLast + 2;
    }
    return result;
}
