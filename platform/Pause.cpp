#include "Pause.h"

#include <cerrno>
#include <ctime>

void SleepMs(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal must not cut a pause short: the bootloader needs the full time.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}
