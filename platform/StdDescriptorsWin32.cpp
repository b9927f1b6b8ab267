// Windows: each of 0, 1 and 2 that has no handle is opened on NUL; all three
// are put in binary mode (text mode would turn "\n" into "\r\n" and end a read
// at Ctrl-Z), and a console shows UTF-8, which the programs write.
#include "StdDescriptors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

bool MakeStandardDescriptorsSafe()
{
    for (int nFd = 0; nFd <= 2; ++nFd) {
        const intptr_t hHandle = _get_osfhandle(nFd);
        if (hHandle == -1 || hHandle == -2) {
            const int nNull = _wopen(L"NUL", _O_RDWR | _O_BINARY | _O_NOINHERIT);
            if (nNull < 0)
                return false;
            if (nNull != nFd) {
                _dup2(nNull, nFd);
                _close(nNull);
            }
        }
        _setmode(nFd, _O_BINARY);
    }
    SetConsoleOutputCP(CP_UTF8);
    return true;
}
