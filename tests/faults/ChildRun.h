// A program run as a child process for the fault tests: its standard output
// and error go to one temporary file; the caller's function runs every few
// milliseconds while the child lives (to change a file or watch the line),
// and the wait is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct SChildResult {
    bool bHung = false;      // killed at the time limit
    int nSignal = 0;         // the signal that ended it, 0 when it exited
    int nExitCode = -1;
    std::string strOutput;
};

SChildResult RunChild(const std::string& strProgram, const std::vector<std::string>& args,
                      const std::function<void()>& fnWhileRunning, std::chrono::milliseconds limit);

// "exit 3", "signal 11", "hung": for failure messages.
std::string Describe(const SChildResult& result);
