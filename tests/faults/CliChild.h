// quorvane-cli run as a child process the way schedulers and shells start it:
// with one of its standard descriptors closed, its standard output on a file
// such as /dev/full, a signal at a chosen moment. Always bounded: a child
// still running at the limit is killed and reported as hung.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct SCliChildOptions {
    int nClosedFd = -1;          // 0, 1 or 2: closed in the child
    std::string strStdoutFile;   // standard output on this file; empty: a pipe read here
    int nSignal = 0;             // sent once, signalAt after the start
    std::chrono::milliseconds signalAt{0};
    std::chrono::milliseconds limit{60000};
};

struct SCliChildResult {
    bool bHung = false;
    int nExit = -1;              // exit code, -1 when a signal ended it
    int nKilledBy = 0;           // the signal that ended it
    std::string strOut;
    std::string strErr;
    double dSeconds = 0.0;       // start to end
    double dAfterSignal = -1.0;  // the signal to the end
};

SCliChildResult RunCliChild(const std::string& strProgram, const std::vector<std::string>& args,
                            const SCliChildOptions& options);

// "exit 3", "killed by signal 15", "hung".
std::string DescribeChild(const SCliChildResult& result);
