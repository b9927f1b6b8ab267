// Windows: the parent is the process that the system's process list names as
// this one's creator; it still runs while a handle opened on it early has not
// been signalled (a handle keeps its id from being given to another process).
#include "SystemFacts.h"

#include <windows.h>
#include <tlhelp32.h>

#include <mutex>

#include "WinText.h"

namespace {

// Filled by ParentProcessId and read by ParentStillRuns, both under m_mutex. An m_nPid of -1 means
// no lookup has succeeded yet; m_hProcess stays null where the parent could not be opened.
struct SParentHandle {
    std::mutex m_mutex;
    long long m_nPid = -1;
    HANDLE m_hProcess = nullptr;
};

SParentHandle& Parent()
{
    // Never deleted, so a thread still asking while the process exits finds the mutex alive.
    static SParentHandle* s_pParent = new SParentHandle;
    return *s_pParent;
}

long long LookUpParent()
{
    const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD nSelf = GetCurrentProcessId();
    long long nParent = -1;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL bMore = Process32FirstW(hSnapshot, &entry); bMore; bMore = Process32NextW(hSnapshot, &entry)) {
        if (entry.th32ProcessID == nSelf) {
            nParent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(hSnapshot);
    return nParent;
}

}  // namespace

bool LocalTimeOf(std::time_t t, std::tm& tmOut)
{
    // Microsoft's localtime_s takes the result first and returns 0 on success.
    return localtime_s(&tmOut, &t) == 0;
}

bool UtcTimeOf(std::time_t t, std::tm& tmOut)
{
    return gmtime_s(&tmOut, &t) == 0;
}

std::time_t TimeOfUtc(std::tm& tm)
{
    return _mkgmtime(&tm);
}

std::optional<std::string> EnvironmentText(const char* pszName)
{
    const std::wstring strName = WideFromUtf8(pszName);
    const DWORD nLength = GetEnvironmentVariableW(strName.c_str(), nullptr, 0);
    if (nLength == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
    std::wstring strValue(nLength, L'\0');
    const DWORD nGot = GetEnvironmentVariableW(strName.c_str(), strValue.data(), nLength);
    // nLength counts the terminator, nGot does not: "abc" gives 4, then 3. If the value grew
    // between the two calls, nGot is the larger size needed and the text becomes empty.
    strValue.resize(nGot < nLength ? nGot : 0);
    return Utf8FromWide(strValue);
}

std::string HostName()
{
    wchar_t szName[MAX_COMPUTERNAME_LENGTH + 256] = {};
    // Counted in characters, not bytes: the capacity going in, the name's length without
    // terminator coming out.
    DWORD nSize = sizeof szName / sizeof szName[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, szName, &nSize))
        return std::string();
    return Utf8FromWide(std::wstring(szName, nSize));
}

std::string OwnProgram()
{
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD nLength = GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
        if (nLength == 0)
            return std::string();
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // result is complete. Otherwise the buffer doubles, 260 to 520 and so on.
        if (nLength < strPath.size()) {
            strPath.resize(nLength);
            return Utf8FromWide(strPath);
        }
        strPath.resize(strPath.size() * 2);
    }
}

// The first successful lookup is kept, together with the handle, for the life of the process;
// after a failed one, which returns -1, the next call tries again.
long long ParentProcessId()
{
    SParentHandle& parent = Parent();
    std::lock_guard<std::mutex> guard(parent.m_mutex);
    if (parent.m_nPid < 0) {
        parent.m_nPid = LookUpParent();
        if (parent.m_nPid > 0)
            parent.m_hProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent.m_nPid));
    }
    return parent.m_nPid;
}

// Needs an earlier ParentProcessId call, which opens the handle. Any id other than the stored one
// gives false, as does a parent that could not be opened.
bool ParentStillRuns(long long nParent)
{
    SParentHandle& parent = Parent();
    std::lock_guard<std::mutex> guard(parent.m_mutex);
    if (nParent != parent.m_nPid || !parent.m_hProcess)
        return false;
    // A zero timeout only polls: WAIT_TIMEOUT means the process has not ended.
    return WaitForSingleObject(parent.m_hProcess, 0) == WAIT_TIMEOUT;
}
