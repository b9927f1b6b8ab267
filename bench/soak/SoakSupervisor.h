// Runs one part of the soak in worker processes (this program again, with
// --worker) and keeps the count from the lines they write. A worker that dies
// by a signal counts as a crash, one that writes nothing for the watchdog time
// as a hang (it is killed); either way a new worker goes on after the last
// item it reported, skipping the one it died on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SSupervised {
    int nItems = 0;      // lines received
    int nCrashes = 0;
    int nHangs = 0;
    std::vector<std::string> crashNotes;
};

// fnLine sees every item line ("D ..." or "W ...") as it arrives.
SSupervised Supervise(const std::string& strSelf, const std::string& strPart, int nCount, std::uint32_t nSeed,
                      const std::vector<std::string>& extraArgs, int nWatchdogSeconds,
                      const std::function<void(const std::string&)>& fnLine);
