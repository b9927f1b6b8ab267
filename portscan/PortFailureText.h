// Why a serial device could not be opened, in one or two sentences for an
// operator, from what the failed open found: the device, the errno and, for
// a device that opened but refused its settings, the engine's own sentence.
// Pure but for the EACCES case, which looks at the device and the group
// databases (PortAccess.h). Any thread; no line end, no closing period
// unless the advice brings its own.
//   "The device /dev/ttyUSB7 cannot be found (No such file or directory)"
//   "The device /dev/ttyUSB0 may not be opened (Permission denied). The device
//    /dev/ttyUSB0 belongs to the group dialout. Join it with ..."
#pragma once

#include <string>

std::string DescribePortOpenFailure(const std::string& strDevice, int nErrno, const std::string& strEngineMessage);
