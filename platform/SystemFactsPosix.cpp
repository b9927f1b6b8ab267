/*
 * Answers each question with one C library or system call, keeping no state between calls.
 */
#include "SystemFacts.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

bool LocalTimeOf(std::time_t t, std::tm& tmOut)
{
    return localtime_r(&t, &tmOut) != nullptr;
}

bool UtcTimeOf(std::time_t t, std::tm& tmOut)
{
    return gmtime_r(&t, &tmOut) != nullptr;
}

std::time_t TimeOfUtc(std::tm& tm)
{
    // timegm also normalizes the fields of tm in place: 32 January comes back as 1 February.
    return timegm(&tm);
}

std::optional<std::string> EnvironmentText(const char* pszName)
{
    const char* pszValue = std::getenv(pszName);
    if (!pszValue)
        return std::nullopt;
    return std::string(pszValue);
}

std::string HostName()
{
    // The array starts zeroed and gethostname gets one byte less, so the name stays terminated.
    char szName[HOST_NAME_MAX + 1] = {};
    if (gethostname(szName, sizeof szName - 1) != 0)
        return std::string();
    return szName;
}

std::string OwnProgram()
{
    return "/proc/self/exe";
}

long long ParentProcessId()
{
    return getppid();
}

bool ParentStillRuns(long long nParent)
{
    // An orphan is adopted by another process: its parent's id changes.
    return getppid() == nParent;
}
