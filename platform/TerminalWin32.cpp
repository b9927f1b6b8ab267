// Windows: a console is what answers GetConsoleMode (msvcrt's isatty says yes
// to NUL as well); its size is the visible window of its screen buffer.
#include "Terminal.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE HandleOf(int nFd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
}

bool WindowOf(int nFd, SMALL_RECT& window)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(HandleOf(nFd), &info))
        return false;
    window = info.srWindow;
    return true;
}

}  // namespace

bool IsTerminal(int nFd)
{
    DWORD nMode = 0;
    return GetConsoleMode(HandleOf(nFd), &nMode) != 0;
}

int TerminalColumns(int nFd)
{
    SMALL_RECT window{};
    return WindowOf(nFd, window) ? window.Right - window.Left + 1 : 0;
}

int TerminalRows(int nFd)
{
    SMALL_RECT window{};
    return WindowOf(nFd, window) ? window.Bottom - window.Top + 1 : 0;
}
