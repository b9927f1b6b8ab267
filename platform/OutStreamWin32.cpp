// COutStream's side of Windows: a console or a file takes its bytes through
// WriteFile (UTF-8, the console's code page set so by MakeStandardDescriptorsSafe;
// msvcrt's own writes would convert them from the ANSI code page); a pipe is put
// in no-wait mode, so a write takes what fits and never waits for the reader.
#include "OutStream.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

#include "WinText.h"

namespace {

HANDLE HandleOf(int nFd)
{
    return nFd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
}

}  // namespace

COutStream::~COutStream()
{
    CloseWriteFd();
    if (m_bOwnFd && m_nFd >= 0)
        _close(m_nFd);
}

void COutStream::CloseWriteFd()
{
    m_nWriteFd = -1;
    m_bOwnWriteFd = false;
}

void COutStream::OpenLocked()
{
    m_bOpened = true;
    m_nWriteFd = m_nFd;
    m_bSocket = false;
    m_bPollFirst = false;
    const HANDLE hOut = HandleOf(m_nFd);
    if (hOut == INVALID_HANDLE_VALUE || hOut == nullptr)
        return;  // the first write says what is wrong
    if (GetFileType(hOut) == FILE_TYPE_PIPE) {
        // Per handle: the reader's end keeps its own mode.
        DWORD nMode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        if (!SetNamedPipeHandleState(hOut, &nMode, nullptr, nullptr))
            m_bPollFirst = true;
    }
}

long COutStream::WriteSome(const char* pData, std::size_t nSize)
{
    const HANDLE hOut = HandleOf(m_nWriteFd);
    if (hOut == INVALID_HANDLE_VALUE || hOut == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (m_bPollFirst) {
        // A pipe that stays blocking: only what its buffer is known to hold.
        DWORD nFree = 0;
        if (!GetNamedPipeInfo(hOut, nullptr, &nFree, nullptr, nullptr) || nFree == 0)
            nFree = 512;
        if (nSize > nFree)
            nSize = nFree;
    }
    const DWORD nWant = nSize > 0x10000 ? 0x10000 : static_cast<DWORD>(nSize);
    DWORD nWritten = 0;
    if (WriteFile(hOut, pData, nWant, &nWritten, nullptr))
        return static_cast<long>(nWritten);
    const DWORD nError = GetLastError();
    errno = ErrnoFromWin32(nError);
    return -1;
}

void COutStream::AwaitTaker(int nFd, int nMs)
{
    // Windows tells no writer when a pipe has room: look again after the slice.
    (void)nFd;
    Sleep(static_cast<DWORD>(nMs));
}

COutStream& StandardOutput()
{
    static COutStream* s_pStream = new COutStream(1, COutStream::EOnStall::FAIL);
    return *s_pStream;
}

COutStream& StandardError()
{
    static COutStream* s_pStream = new COutStream(2, COutStream::EOnStall::DROP);
    return *s_pStream;
}
