// Pauses of the calling thread, in milliseconds.
#pragma once

void SleepMs(int ms);
