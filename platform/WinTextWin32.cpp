/*
 * Converts between UTF-8 and UTF-16 and turns Windows error codes into errno values or readable
 * sentences. Each conversion calls the system twice, first to measure and then to fill a string of
 * exactly that size. Win32ErrorText builds on this by passing the system's wide message through
 * Utf8FromWide. No state is kept between calls.
 */
#include "WinText.h"

#include <windows.h>

#include <cerrno>

std::wstring WideFromUtf8(const std::string& strText)
{
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (strText.empty())
        return std::wstring();
    // With the length given explicitly, no terminator is counted and embedded zeros are converted
    // too. The two UTF-8 bytes of "é" give nLength 1. With flags 0, malformed bytes become
    // replacement characters instead of failing the call.
    const int nLength = MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0);
    std::wstring strWide(static_cast<std::size_t>(nLength > 0 ? nLength : 0), L'\0');
    if (nLength > 0)
        MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), strWide.data(), nLength);
    return strWide;
}

std::string Utf8FromWide(const std::wstring& strText)
{
    if (strText.empty())
        return std::string();
    const int nLength = WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string strNarrow(static_cast<std::size_t>(nLength > 0 ? nLength : 0), '\0');
    if (nLength > 0)
        WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), strNarrow.data(), nLength,
                            nullptr, nullptr);
    return strNarrow;
}

// Several Windows codes share one errno, so the original code cannot be recovered from the result;
// keep it if Win32ErrorText is to be called later.
int ErrnoFromWin32(unsigned long nError)
{
    switch (nError) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return ETIMEDOUT;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTTY;
    // A USB adapter pulled while open answers with any of these.
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_COUNTER_TIMEOUT: return EIO;
    default: return EINVAL;
    }
}

std::string Win32ErrorText(unsigned long nError)
{
    wchar_t* pszText = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in pszText, hence
    // the cast; it must be released with LocalFree. IGNORE_INSERTS leaves placeholders such as %1
    // as they are, since no arguments are passed.
    const DWORD nLength =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, nError, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::string strText;
    if (nLength > 0 && pszText)
        strText = Utf8FromWide(std::wstring(pszText, nLength));
    if (pszText)
        LocalFree(pszText);
    // System messages usually end in "\r\n", which would break a line they are put into.
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' '))
        strText.pop_back();
    // Also reached when the system has no US English text for the code: 12345 would then give
    // "Windows error 12345".
    if (strText.empty())
        strText = "Windows error " + std::to_string(nError);
    return strText;
}
