// Running quorvane-cli and backplane-sim as programs for the tests, always
// within a time bound: a child still running at its bound is killed and the
// run reported as timed out. The children are the test kit's (ChildProcess.h),
// the boards' lines its pty pairs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChildProcess;

struct SCliRun {
    int nExit = -1;          // the exit status; 128 + n when a signal n ended it
    bool bTimedOut = false;
    std::string strOut;
    std::string strErr;
    double dSeconds = 0.0;
    double dSecondsAfterSignal = -1.0;  // from the signal sent by signalWhen to the exit
};

struct SCliRunOptions {
    std::chrono::milliseconds timeout{20000};
    bool bStderrTerminal = false;  // standard error on a pseudo-terminal, 100 columns
    // Looked at whenever standard error grows; true sends nSignal once.
    std::function<bool(const std::string& strErr)> signalWhen;
    int nSignal = 2;  // SIGINT
};

// Runs quorvane-cli with the arguments.
SCliRun RunCli(const std::vector<std::string>& args, const SCliRunOptions& options = {});
// Run options with this bound and nothing else.
SCliRunOptions Within(std::chrono::milliseconds timeout);
// A run's exit status and output, for the message of a check that failed.
std::string Describe(const SCliRun& run);

// A quorvane-cli left running until Finish is called (or the object goes).
class CCliChild {
public:
    explicit CCliChild(const std::vector<std::string>& args);
    virtual ~CCliChild();
    CCliChild(const CCliChild&) = delete;
    CCliChild& operator=(const CCliChild&) = delete;

    // Waits until standard error holds strText, at most for the timeout.
    bool WaitForErr(const std::string& strText, std::chrono::milliseconds timeout);
    void Signal(int nSignal);
    SCliRun Finish(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<CChildProcess> m_pChild;
    std::chrono::steady_clock::time_point m_started;
};

// backplane-sim on its own pseudo-terminal. The simulator's standard error
// (its --verbose trace) goes to a file.
class CSimProcess {
public:
    CSimProcess();
    virtual ~CSimProcess();  // SIGTERM, then SIGKILL after 5 s
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    // Starts it and reads the terminal's path from its first line (5 s at most).
    bool Start(const std::vector<std::string>& args, const std::string& strTraceFile);
    const std::string& Path() const { return m_strPath; }
    // Waits for it to end by itself (--once); its exit status, -1 on time-out.
    int WaitForExit(std::chrono::milliseconds timeout);
    // SIGTERM and the exit status.
    int Stop();

private:
    std::unique_ptr<CChildProcess> m_pChild;
    std::string m_strPath;
};

// A board played by the test itself on a pseudo-terminal: answer() gets every
// text the programmer writes, as it arrives, and gives back what the board
// sends (empty: nothing). A thread of its own reads and answers until the
// object goes.
class CFakeBoard {
public:
    explicit CFakeBoard(std::function<std::string(const std::string& strReceived)> answer);
    virtual ~CFakeBoard();
    CFakeBoard(const CFakeBoard&) = delete;
    CFakeBoard& operator=(const CFakeBoard&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string Received() const;

private:
    struct SImpl;
    SImpl* m_pImpl;
    std::string m_strPath;
};

// Files of a test in a directory of its own, removed with the object.
class CTempDir {
public:
    CTempDir();
    virtual ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }
    std::string Write(const std::string& strName, const std::string& strContent) const;
    static std::string Read(const std::string& strPath);

private:
    std::string m_strDir;
};
