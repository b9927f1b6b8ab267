// The names a serial port goes by: "COMn" as on the panel the tool comes
// from, the device path, and the stable names udev makes under
// /dev/serial/by-id and by-path. Pure but for the file system's answers; any
// thread.
#pragma once

#include <string>

// The device a port name stands for: "COMn" or "COMn:" (n from 1, any case)
// is /dev/ttyS(n-1); any other name is the device path, a trailing ':'
// removed. Bytes in, bytes out: no other check of the name.
std::string PortDevicePath(std::string strName);

// The entry of a folder of stable names (DEV/serial/by-id, by-path) that
// leads to the device, the first by name where several do; "" where none
// does or the folder cannot be read. Names udev is still making (beginning
// with '.') are passed over.
std::string StableNameOf(const std::string& strFolder, const std::string& strDevice);

// The /dev/serial/by-id name of a device under strDevRoot ("/dev"): the
// device itself when it is named by one, "" when it has none.
std::string ByIdName(const std::string& strDevRoot, const std::string& strDevice);
// The folder of those names under strDevRoot: "/dev/serial/by-id".
std::string ByIdFolder(const std::string& strDevRoot);
