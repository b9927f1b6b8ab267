// Windows: a COM port's name stands for its device ("com5" is \\.\COM5);
// another name is the file it names now, by GetFinalPathNameByHandleW on a
// handle that asks for no access (a directory too), without the \\?\ prefix.
// A device path (\\.\...) is taken as it is: opening it to ask would raise a
// port's modem lines.
#include "PathResolve.h"

#include <windows.h>

#include <cerrno>
#include <cwctype>

#include "WinText.h"

namespace {

// "COMn" or "\\.\COMn" (n 1 to 256, any case): \\.\COMn; "" otherwise.
std::wstring ComDevice(const std::wstring& strPath)
{
    std::wstring strName = strPath;
    if (strName.rfind(L"\\\\.\\", 0) == 0)
        strName = strName.substr(4);
    if (strName.size() < 4 || strName.size() > 6 || std::towupper(strName[0]) != L'C' ||
        std::towupper(strName[1]) != L'O' || std::towupper(strName[2]) != L'M')
        return std::wstring();
    unsigned nNumber = 0;
    for (std::size_t i = 3; i < strName.size(); ++i) {
        if (strName[i] < L'0' || strName[i] > L'9')
            return std::wstring();
        nNumber = nNumber * 10 + static_cast<unsigned>(strName[i] - L'0');
    }
    if (strName[3] == L'0' || nNumber < 1 || nNumber > 256)
        return std::wstring();
    return L"\\\\.\\COM" + std::to_wstring(nNumber);
}

}  // namespace

std::string ResolvedPath(const std::string& strPath, int* pnErrno)
{
    if (pnErrno)
        *pnErrno = 0;
    const std::wstring strWide = WideFromUtf8(strPath);
    if (strWide.empty()) {
        if (pnErrno)
            *pnErrno = ENOENT;
        return std::string();
    }
    const std::wstring strCom = ComDevice(strWide);
    if (!strCom.empty())
        return Utf8FromWide(strCom);
    if (strWide.rfind(L"\\\\.\\", 0) == 0)
        return strPath;
    const HANDLE hFile = CreateFileW(strWide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        if (pnErrno)
            *pnErrno = ErrnoFromWin32(GetLastError());
        return std::string();
    }
    std::wstring strFinal(MAX_PATH, L'\0');
    DWORD nLength = GetFinalPathNameByHandleW(hFile, strFinal.data(), static_cast<DWORD>(strFinal.size()),
                                              FILE_NAME_NORMALIZED);
    if (nLength >= strFinal.size()) {
        strFinal.resize(nLength + 1);
        nLength = GetFinalPathNameByHandleW(hFile, strFinal.data(), static_cast<DWORD>(strFinal.size()),
                                            FILE_NAME_NORMALIZED);
    }
    CloseHandle(hFile);
    if (nLength == 0 || nLength >= strFinal.size()) {
        // No final name (some devices): the full path instead.
        nLength = GetFullPathNameW(strWide.c_str(), static_cast<DWORD>(strFinal.size()), strFinal.data(), nullptr);
        if (nLength == 0 || nLength >= strFinal.size())
            return strPath;
    }
    strFinal.resize(nLength);
    if (strFinal.rfind(L"\\\\?\\UNC\\", 0) == 0)
        strFinal = L"\\\\" + strFinal.substr(8);
    else if (strFinal.rfind(L"\\\\?\\", 0) == 0)
        strFinal = strFinal.substr(4);
    return Utf8FromWide(strFinal);
}
