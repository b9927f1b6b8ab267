// Runs of quorvane-cli over a rack of boards, and the records they leave:
// what the benchmark and the soak share for the production line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BoardRecord.h"
#include "ChildProcess.h"

struct SCliRun {
    bool bEnded = false;  // by itself, within the limit
    int nExit = -1;
    double dWallS = 0;
    double dCpuS = 0;     // the tool and its own children
    std::string strOut;
    std::string strErr;
};

// quorvane-cli with these arguments, ended within the limit (killed after it);
// whileRunning, when given, is called about every 2 ms with the running tool.
SCliRun RunCli(const std::vector<std::string>& args, std::chrono::seconds limit,
               const std::function<void(CChildProcess&)>& whileRunning = {});

// The records of a results file that parse; other lines are left out.
std::vector<SBoardRecord> ReadRecords(const std::string& strPath);

// "a,b,c": a gang's ports for --port.
std::string JoinPorts(const std::vector<std::string>& ports);
