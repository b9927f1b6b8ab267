// One measured run: a board process (the simulated backplane, its line
// optionally tapped) and a front-end process that drives the engine against
// it, with the bare 1 ms thread of this process running beside one named
// phase of the front end. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "WireTap.h"

struct SScenario {
    std::string strName;                  // names the tap files
    std::vector<std::string> boardArgs;   // backplane-sim options
    std::vector<std::string> driveArgs;   // front-end options, without the port
    bool bTap = false;
    std::string strBarePhase;             // the phase the bare thread runs beside
    bool bCountSyscalls = false;          // the front end under strace -f -c (where strace is found)
    std::chrono::seconds timeout{120};
};

struct SRssSample {
    long nMs = 0;
    long nKib = 0;
    int nLinesSent = 0;
};

struct SScenarioResult {
    bool bOk = false;
    std::string strError;
    long nPeakRssKib = 0;                 // the front end's peak resident memory
    // Phase name, wall and CPU time of the front-end process in it.
    struct SPhase {
        std::string strName;
        std::int64_t nWallNs = 0;
        std::int64_t nCpuNs = 0;
    };
    std::vector<SPhase> phases;
    bool bDownloadEnded = false;
    int nStatus = 0;
    int nLinesSent = 0;
    int nLinesTotal = 0;
    std::vector<SRssSample> rss;
    std::int64_t nBareCpuNs = 0;
    std::int64_t nBareWallNs = 0;
    // CPU checkpoints of the bare phase: the front end's and the bare
    // thread's, taken together (the first at the phase's start).
    struct SCpuPoint {
        std::int64_t nWallNs, nCpuNs, nBareWallNs, nBareCpuNs;
    };
    std::vector<SCpuPoint> cpuPoints;
    std::string strThreads;   // the bare phase's "LABEL=NS ..." per thread
    // Each phase's wake-ups: the engine driver's calls, and the context
    // switches of the timer's thread and of the whole front end.
    struct SWakes {
        std::string strPhase;
        long long nCalls = 0, nTimerSwitches = 0, nAllSwitches = 0;
    };
    std::vector<SWakes> wakes;
    // The front end's system calls (strace -f -c), when the scenario asked;
    // -1 when they could not be counted.
    long long nSyscalls = -1;
    std::vector<SWireEvent> boardTap;
    std::vector<SWireEvent> engineTap;
    double dElapsedS = 0;

    const SPhase* Phase(const std::string& strName) const;
    const SWakes* Wakes(const std::string& strPhase) const;
};

SScenarioResult RunScenario(const std::string& strWorkDir, const SScenario& scenario);
