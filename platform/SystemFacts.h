// Small facts the programs ask of the system: calendar time, this machine's
// name, and whether the process that started this one still runs (a board's
// own process in the production line records its board itself once its
// parent is gone). Any thread; nothing blocks.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// Broken-down time of a moment, in the local zone or in UTC; false where the
// system cannot say.
bool LocalTimeOf(std::time_t t, std::tm& tmOut);
bool UtcTimeOf(std::time_t t, std::tm& tmOut);
// The moment a broken-down UTC time names (timegm); -1 where it names none.
std::time_t TimeOfUtc(std::tm& tm);

// An environment variable's value as UTF-8; none when it is not set.
std::optional<std::string> EnvironmentText(const char* pszName);

// This machine's host name; "" where it has none.
std::string HostName();

// A name that runs this very program again: /proc/self/exe on Linux, the
// executable's full path on Windows.
std::string OwnProgram();

// The parent process's id now, and whether the one seen before still runs.
long long ParentProcessId();
bool ParentStillRuns(long long nParent);
