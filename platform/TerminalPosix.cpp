/*
 * Asks the system afresh on each call; a failed size query gives 0, as for a file.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool IsTerminal(int nFd)
{
    return isatty(nFd) == 1;
}

int TerminalColumns(int nFd)
{
    struct winsize ws {};
    return ioctl(nFd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

int TerminalRows(int nFd)
{
    struct winsize ws {};
    return ioctl(nFd, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}
