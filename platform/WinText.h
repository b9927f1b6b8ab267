// What the Windows back-ends share: UTF-8 and UTF-16 text, and the system's
// error codes as the errno values the rest of the programs know (so a port in
// use is EBUSY on both systems and gets the same cause and exit code).
// Only the ...Win32.cpp files use it; windows.h stays out of this header.
// Pure functions; any thread.
#pragma once

#include <string>

// Text the programs carry as UTF-8, for the wide Windows calls, and back.
std::wstring WideFromUtf8(const std::string& strText);
std::string Utf8FromWide(const std::wstring& strText);

// ERROR_FILE_NOT_FOUND gives ENOENT, ERROR_ACCESS_DENIED EACCES, ERROR_SHARING_VIOLATION
// EBUSY, a vanished device (ERROR_BROKEN_PIPE, ERROR_NOT_READY,
// ERROR_DEVICE_NOT_CONNECTED, ERROR_OPERATION_ABORTED, ...) EIO; EINVAL where no closer
// value exists.
int ErrnoFromWin32(unsigned long nError);

// The system's own sentence for an error code, without its line end:
// "The system cannot find the file specified."
std::string Win32ErrorText(unsigned long nError);
