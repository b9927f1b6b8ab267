// Wide names; the new file replaces the old one by MoveFileExW.
#include "FileReplace.h"

#include <windows.h>

#include "WinText.h"

bool ReplaceFileWith(const std::string& strPath, const std::string& strContent, std::string& strReason)
{
    const std::wstring strWide = WideFromUtf8(strPath);
    const std::wstring strTmp = WideFromUtf8(strPath + ".tmp");
    HANDLE hFile = CreateFileW(strTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        strReason = Win32ErrorText(GetLastError());
        return false;
    }
    std::size_t nDone = 0;
    bool bOk = true;
    while (bOk && nDone < strContent.size()) {
        const std::size_t nLeft = strContent.size() - nDone;
        // WriteFile counts in 32 bits, so content goes in pieces of at most 1 GiB: 2.5 GiB takes
        // writes of 1, 1 and 0.5 GiB.
        const DWORD nChunk = nLeft > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nLeft);
        DWORD nWritten = 0;
        bOk = WriteFile(hFile, strContent.data() + nDone, nChunk, &nWritten, nullptr) && nWritten > 0;
        nDone += bOk ? nWritten : 0;
    }
    // Read before CloseHandle, which can replace the last error; a failed close sets the error
    // only when the writes succeeded, so the first failure is reported.
    DWORD nError = bOk ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(hFile) && bOk) {
        nError = GetLastError();
        bOk = false;
    }
    // The handle must be closed by now: it was opened with share mode 0, which would make the move
    // fail.
    if (bOk && MoveFileExW(strTmp.c_str(), strWide.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    strReason = Win32ErrorText(bOk ? GetLastError() : nError);
    DeleteFileW(strTmp.c_str());
    return false;
}
