// The simulated backplane as a child process, for the demo and the tests.
//
// Start (GUI thread) runs backplane-sim with the given arguments, its standard
// output on a pipe, and waits a bounded time for its first line, the path of
// its pseudo-terminal. The child asks the kernel for SIGTERM when this process
// dies, so even a crashed dialog leaves no simulator behind. Later output of
// the simulator is copied to this process's standard output by Qt's event loop.
// Stop (and the destructor) ends the child with SIGTERM, after 2 s with
// SIGKILL, and reaps it (ProcessSpawn.h); call it after the dialog has closed
// the port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ProcessSpawn.h"

class QSocketNotifier;

class CDemoBackplane {
public:
    CDemoBackplane();
    virtual ~CDemoBackplane();

    CDemoBackplane(const CDemoBackplane&) = delete;
    CDemoBackplane& operator=(const CDemoBackplane&) = delete;

    bool Start(const std::string& strSimPath, const std::vector<std::string>& args, std::string& strError,
               int nTimeoutMs = 5000);
    void Stop();

    const std::string& DevicePath() const { return m_strDevice; }
    pid_t Pid() const { return static_cast<pid_t>(m_process.Pid()); }
    bool IsRunning() const { return m_process.Running(); }

private:
    void OnOutput();

    CSpawnedProcess m_process;
    std::string m_strDevice;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};
