// The results file on Windows: the same guarantees by Windows' means: an
// exclusive LockFileEx over the whole file (waited for in steps, at most
// RESULTS_LOCK_WAIT), one WriteFile at the end found under the lock,
// FlushFileBuffers before the lock goes, and the file cut back on a failed
// write. Wide names. The lock is Windows': it keeps out Windows writers only.
#include "ResultsFile.h"

#include <windows.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <thread>

#include "WinText.h"

namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

std::string Named(const std::string& strPath, const std::string& strWhat, unsigned long nError)
{
    return "the results file " + strPath + " " + strWhat + " (" + Win32ErrorText(nError) + ")";
}

std::string ParentOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of("/\\");
    if (nSlash == std::string::npos)
        return ".";
    if (nSlash == 0 || (nSlash == 2 && strPath[1] == ':'))
        return strPath.substr(0, nSlash + 1);
    return strPath.substr(0, nSlash);
}

// A handle for appending, or INVALID_HANDLE_VALUE with strError set.
HANDLE OpenForAppending(const std::string& strPath, std::string& strError)
{
    const std::wstring strWide = WideFromUtf8(strPath);
    const DWORD nShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE hFile = CreateFileW(strWide.c_str(), GENERIC_READ | GENERIC_WRITE, nShare, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        hFile = CreateFileW(strWide.c_str(), GENERIC_WRITE, nShare, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD nError = GetLastError();
        const DWORD nAttributes = GetFileAttributesW(strWide.c_str());
        if (nError == ERROR_PATH_NOT_FOUND)
            strError = Named(strPath, "cannot be created: its directory " + ParentOf(strPath) + " is missing", nError);
        else if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
            strError = "the results file " + strPath + " is not a regular file";
        else
            strError = Named(strPath, "cannot be opened for appending", nError);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(hFile, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        strError = "the results file " + strPath + " is not a regular file";
        CloseHandle(hFile);
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}

bool LockBounded(HANDLE hFile)
{
    const auto tpEnd = std::chrono::steady_clock::now() + RESULTS_LOCK_WAIT;
    for (;;) {
        OVERLAPPED ov{};
        if (LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov))
            return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            return false;
        if (std::chrono::steady_clock::now() >= tpEnd) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return false;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

// Writes at the offset given; false with the error left in GetLastError.
bool WriteWholeAt(HANDLE hFile, unsigned long long ullAt, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(ullAt + nDone);
        ov.OffsetHigh = static_cast<DWORD>((ullAt + nDone) >> 32);
        DWORD nWritten = 0;
        if (!WriteFile(hFile, strText.data() + nDone, static_cast<DWORD>(strText.size() - nDone), &nWritten, &ov))
            return false;
        if (nWritten == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        nDone += nWritten;
    }
    return true;
}

// Whether the byte before ullEnd is no line end: a torn last line.
bool EndsWithinALine(HANDLE hFile, unsigned long long ullEnd)
{
    if (ullEnd == 0)
        return false;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(ullEnd - 1);
    ov.OffsetHigh = static_cast<DWORD>((ullEnd - 1) >> 32);
    char c = '\n';
    DWORD nRead = 0;
    return ReadFile(hFile, &c, 1, &nRead, &ov) && nRead == 1 && c != '\n';
}

// Whether a whole line of the file's first ullEnd bytes (under the lock)
// holds strKey. The whole file is looked at: a results file is small next to
// a board's time, and Windows gives no cheap identity to tell a replaced one.
bool HoldsKey(HANDLE hFile, unsigned long long ullEnd, const std::string& strKey)
{
    constexpr DWORD CHUNK = 64 * 1024;
    std::string strLine;
    std::string buffer(CHUNK, '\0');
    for (unsigned long long ullAt = 0; ullAt < ullEnd;) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(ullAt);
        ov.OffsetHigh = static_cast<DWORD>(ullAt >> 32);
        const DWORD nWant = static_cast<DWORD>(std::min<unsigned long long>(CHUNK, ullEnd - ullAt));
        DWORD nRead = 0;
        if (!ReadFile(hFile, buffer.data(), nWant, &nRead, &ov) || nRead == 0)
            return false;
        ullAt += nRead;
        for (DWORD i = 0; i < nRead; ++i) {
            if (buffer[i] != '\n') {
                strLine += buffer[i];
                continue;
            }
            if (strLine.find(strKey) != std::string::npos)
                return true;
            strLine.clear();
        }
    }
    return false;  // a last line without its end is torn: no record
}

bool Append(const std::string& strPath, const std::string& strLine, const std::string* pKey, bool& bThere,
            std::string& strError)
{
    bThere = false;
    if (strLine.find('\n') != std::string::npos) {
        strError = "a record for the results file " + strPath + " holds a line end";
        return false;
    }
    const HANDLE hFile = OpenForAppending(strPath, strError);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bDone = false;
    if (!LockBounded(hFile)) {
        strError = Named(strPath,
                         "stayed locked by another writer for " + std::to_string(RESULTS_LOCK_WAIT.count()) + " s",
                         GetLastError());
    } else {
        // Under the lock nobody else appends: where the file ends now is where this record begins.
        LARGE_INTEGER size{};
        GetFileSizeEx(hFile, &size);
        const unsigned long long ullStart = static_cast<unsigned long long>(size.QuadPart);
        if (pKey)
            bThere = HoldsKey(hFile, ullStart, *pKey);
        const std::string strText = (EndsWithinALine(hFile, ullStart) ? "\n" : "") + strLine + "\n";
        if (bThere) {
            bDone = true;
        } else if (!WriteWholeAt(hFile, ullStart, strText)) {
            const DWORD nError = GetLastError();
            LARGE_INTEGER start{};
            start.QuadPart = static_cast<LONGLONG>(ullStart);
            if (SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN) && SetEndOfFile(hFile))
                FlushFileBuffers(hFile);
            strError = Named(strPath, "could not be written", nError);
        } else if (!FlushFileBuffers(hFile)) {
            strError = Named(strPath, "could not be flushed to disk", GetLastError());
        } else {
            bDone = true;
        }
        OVERLAPPED ov{};
        UnlockFileEx(hFile, 0, MAXDWORD, MAXDWORD, &ov);
    }
    CloseHandle(hFile);
    return bDone;
}

}  // namespace

bool AppendResultsRecord(const std::string& strPath, const std::string& strLine, std::string& strError)
{
    bool bThere = false;
    return Append(strPath, strLine, nullptr, bThere, strError);
}

SResultsMark MarkResultsFile(const std::string&)
{
    return SResultsMark();  // the whole file is looked at (HoldsKey)
}

bool AppendResultsRecordOnce(const std::string& strPath, const std::string& strLine, const std::string& strId,
                             const SResultsMark&, bool& bThere, std::string& strError)
{
    const std::string strKey = "\"id\":\"" + strId + "\"";
    return Append(strPath, strLine, &strKey, bThere, strError);
}

bool CheckResultsFile(const std::string& strPath, std::string& strError)
{
    if (strPath.empty()) {
        strError = "the results file has no name";
        return false;
    }
    const HANDLE hFile = OpenForAppending(strPath, strError);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hFile);
    return true;
}

bool CheckResultsRoom(const std::string& strPath, unsigned long long ullBytes, std::string& strError)
{
    const std::wstring strWide = WideFromUtf8(strPath);
    const bool bExists = GetFileAttributesW(strWide.c_str()) != INVALID_FILE_ATTRIBUTES;
    // A file moved away is made anew in its directory: that is where the room must be.
    const std::wstring strWhere = bExists ? strWide : WideFromUtf8(ParentOf(strPath));
    std::wstring strFolder = strWhere;
    if (bExists) {
        const std::size_t nSlash = strFolder.find_last_of(L"/\\");
        strFolder = nSlash == std::wstring::npos ? L"." : strFolder.substr(0, nSlash + 1);
    }
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(strFolder.c_str(), &free, nullptr, nullptr)) {
        strError = Named(strPath, "cannot be examined", GetLastError());
        return false;
    }
    // One cluster more for the file's own bookkeeping.
    const unsigned long long ullNeeded = ullBytes + 8192;
    if (free.QuadPart < ullNeeded) {
        strError = "the results file " + strPath + " has no room for the records: " +
                   std::to_string(free.QuadPart / 1024) + " KB free on its disk, " + std::to_string(ullNeeded / 1024) +
                   " KB needed";
        return false;
    }
    return true;
}
