/*
 * Runs the command-line tool to its end while measuring wall time and CPU, and reads back the
 * records such runs leave. CPU is the growth of the reaped children's total across the run, so it
 * is complete only once Finish has collected the tool.
 */
#include "LineRun.h"

#include <sys/resource.h>

#include <fstream>

#include "BoardRack.h"

namespace {

// CPU of the children reaped so far, and of theirs.
double ChildrenCpuS()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

SCliRun RunCli(const std::vector<std::string>& args, std::chrono::seconds limit,
               const std::function<void(CChildProcess&)>& whileRunning)
{
    SCliRun run;
    std::vector<std::string> argv{SiblingProgram("quorvane-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess cli;
    const double dCpuBefore = ChildrenCpuS();
    const auto start = std::chrono::steady_clock::now();
    // A failed start returns the defaults: bEnded false and nExit -1.
    if (!cli.Start(argv))
        return run;
    std::function<void()> fnDuring;
    if (whileRunning)
        fnDuring = [&cli, &whileRunning] { whileRunning(cli); };
    const SChildExit& exit = cli.Finish(limit, fnDuring);
    run.dWallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The total is for the whole process: a board stopped from whileRunning and reaped meanwhile
    // would be counted here too.
    run.dCpuS = ChildrenCpuS() - dCpuBefore;
    run.bEnded = exit.bEnded && !exit.bHung;
    run.nExit = exit.Code();
    run.strOut = cli.Out();
    run.strErr = cli.Err();
    return run;
}

std::vector<SBoardRecord> ReadRecords(const std::string& strPath)
{
    std::vector<SBoardRecord> records;
    std::ifstream file(strPath);
    std::string strLine;
    // A file that cannot be opened gives an empty list, the same as one without valid records.
    while (std::getline(file, strLine)) {
        SBoardRecord record;
        if (ParseBoardRecord(strLine, record))
            records.push_back(record);
    }
    return records;
}

std::string JoinPorts(const std::vector<std::string>& ports)
{
    std::string str;
    // The comma goes in front of each port after the first; no ports give an empty string.
    for (const std::string& strPort : ports)
        str += (str.empty() ? "" : ",") + strPort;
    return str;
}
