// Why a serial port could not be opened, in words, for the one error line.
// Called on the main thread after the engine's OpenPort has failed; it may open
// the device read-only for a moment to see whether another program holds it.
#pragma once

#include <string>

std::string DiagnosePortFailure(const std::string& strDevicePath);
