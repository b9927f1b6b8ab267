// Station mode: waits for serial devices to appear under a pattern
// (CDeviceWatch: the /dev/serial/by-id names by default), and runs the
// command chain on each new board once its name has settled, in a process of
// its own as in gang mode (GangPool.h), up to --max-boards at once; the next
// ones wait their turn. Boards present when the station starts count as new.
//
// A board is one board, run once per plugging in: one that stays plugged in
// is never run again, whether it passed or failed; unplugged and plugged
// back, it is a new board. What is no serial line, a name that appears and
// vanishes within the settle time, a link that flickers while its device
// stays (CDeviceWatch) is no new board. A name whose device belongs to a
// board still running or still plugged in under another name (a link made
// anew while its board runs, a second name of the device) is that board and
// starts no second run. A board unplugged in the middle of its run is ended
// by its own process (the device went away) and recorded as failed; its line
// in the live view stays, with its cause, until the next board takes its
// place (CGangView).
//
// It runs until interrupted (the boards under way are stopped and recorded
// as interrupted; exit 130, 129 for SIGHUP, 143 for SIGTERM), until --count boards have
// ended (no more than that are begun), or until the results file cannot take
// a record (one failed, or there is no room for the next board's: no board
// begins then, those under way end as they will; exit 6 at the least); then
// it ends as gang mode does, from the boards it ran.
#pragma once

#include "CliOptions.h"

int RunStation(const CCliOptions& options);
