// The Windows build has no 1 ms timer yet: the engine's timing is being made
// deadline-driven, and its Windows back-end follows that interface. Until
// then no timer starts, so the engine reports that it cannot run, and the
// tests that need it are skipped.
#include "PeriodicTimer.h"

unsigned TimerSetEvent(unsigned, unsigned, TimerCallback, std::uintptr_t, unsigned)
{
    return 0;
}

int TimerKillEvent(unsigned)
{
    return 1;
}

int TimerWakeEvent(unsigned)
{
    return 1;
}
