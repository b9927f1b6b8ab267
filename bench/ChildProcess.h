// A child process of the benchmark with a pipe to its standard input and one
// from its standard output; its standard error is the parent's.
//
// All calls run on the parent's main thread. ReadLine waits at most the given
// time. CloseInput closes the child's standard input (the board's signal to
// stop). Wait reaps the child and gives its resource usage (peak RSS in
// ru_maxrss); the destructor kills and reaps a child still running.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class CChildProcess {
public:
    CChildProcess() = default;
    virtual ~CChildProcess();

    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Start(const std::vector<std::string>& args);
    // False at the end of the output or when the time is up (then bTimedOut).
    bool ReadLine(std::string& strLine, std::chrono::milliseconds timeout, bool* pbTimedOut = nullptr);
    void CloseInput();
    // The exit status as waitpid gives it, -1 when it could not be had in time.
    int Wait(rusage& usage, std::chrono::milliseconds timeout);

private:
    pid_t m_nPid = -1;
    int m_nInFd = -1;
    int m_nOutFd = -1;
    std::string m_strPending;
};

// The path of the running executable.
std::string SelfPath();
