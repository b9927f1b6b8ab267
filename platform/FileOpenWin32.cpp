// Windows: files by their wide names (a non-ASCII path works), in binary mode
// (text mode ends a file at Ctrl-Z), not inherited. A device or a pipe is told
// from a file by its handle: a disk file answers GetFileInformationByHandle,
// NUL, CON, COMn and pipes do not (a name like nul.hex is still the device).
#include "FileOpen.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "WinText.h"

namespace {

bool IsDirectory(const std::wstring& strPath)
{
    const DWORD nAttributes = GetFileAttributesW(strPath.c_str());
    return nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int OpenForReading(const std::string& strPath)
{
    const std::wstring strWide = WideFromUtf8(strPath);
    if (strWide.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int nFd = _wopen(strWide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (nFd < 0 && errno == EACCES && IsDirectory(strWide))
        errno = EISDIR;
    return nFd;
}

int OpenForAppending(const std::string& strPath)
{
    const std::wstring strWide = WideFromUtf8(strPath);
    if (strWide.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int nFd = _wopen(strWide.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (nFd < 0 && errno == EACCES && IsDirectory(strWide))
        errno = EISDIR;
    return nFd;
}

bool KindOfOpenFile(int nFd, EFileKind& eKind)
{
    const HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
    if (hFile == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    switch (GetFileType(hFile)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(hFile, &info))
            eKind = EFileKind::CHARACTER;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            eKind = EFileKind::DIRECTORY;
        else
            eKind = EFileKind::REGULAR;
        return true;
    }
    case FILE_TYPE_CHAR: eKind = EFileKind::CHARACTER; return true;
    case FILE_TYPE_PIPE: eKind = EFileKind::FIFO; return true;
    default: eKind = EFileKind::OTHER; return true;
    }
}

int MakeBlocking(int nFd)
{
    // Opened waiting already: Windows opens a file without waiting for a writer.
    (void)nFd;
    return 0;
}

std::string NameOfOpenFile(int nFd)
{
    (void)nFd;
    return std::string();
}
