#include "SystemFacts.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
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

// Async-signal-safe: a signal handler asks it too.
bool ParentStillRuns(long long nParent)
{
    // An orphan is adopted by another process: its parent's id changes.
    if (getppid() != nParent)
        return false;
    // A parent whose main thread is gone while its other threads still end
    // (a zombie) has ended too: that is when a killed parent's death notice
    // comes. /proc/PID/stat: "PID (NAME) STATE ..."; NAME may hold ')' too.
    char szPath[48] = "/proc/";
    char* p = szPath + 6;
    char szDigits[24];
    int nDigits = 0;
    for (long long llPid = nParent; llPid > 0 && nDigits < 20; llPid /= 10)
        szDigits[nDigits++] = static_cast<char>('0' + llPid % 10);
    while (nDigits > 0)
        *p++ = szDigits[--nDigits];
    for (const char* pszTail = "/stat"; *pszTail != '\0';)
        *p++ = *pszTail++;
    *p = '\0';
    const int nFd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    char acStat[512];
    const ssize_t nRead = read(nFd, acStat, sizeof acStat);
    close(nFd);
    ssize_t nClose = -1;
    for (ssize_t n = 0; n < nRead; ++n) {
        if (acStat[n] == ')')
            nClose = n;
    }
    if (nClose < 0 || nClose + 2 >= nRead)
        return true;
    const char cState = acStat[nClose + 2];
    return !(cState == 'Z' || cState == 'X' || cState == 'x');
}

long long ProcessId()
{
    return getpid();
}

bool RandomBytes(void* pBytes, std::size_t nBytes)
{
    // Without waiting: a machine that has just booted may lack the entropy.
    return getrandom(pBytes, nBytes, GRND_NONBLOCK) == static_cast<ssize_t>(nBytes);
}
