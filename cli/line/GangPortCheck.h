// Before a gang begins: each port of its list must name a serial device, so
// that a mistake on the command line (a name mistyped, a directory, a HEX
// file, /dev/null) is refused at once instead of failing as one board among
// many. Only what can be told without opening the device is refused: a name
// that does not exist, is no character device, cannot be opened by this user,
// or is a character device of no tty driver of the kernel (TtyDrivers.h).
// Opening would set the port's modem lines; that is the board's own process's
// to do. Any thread; reads the file system only.
#pragma once

#include <string>

// "" when the port may be a serial device; otherwise why not, as the one-port
// run would say it: "The device /dev/null is not a serial port".
std::string GangPortMistake(const std::string& strPort);
