// What to tell an operator whose open of a serial device failed with EACCES:
// who may open it and how to become one of them. On Debian the serial devices
// belong to root and the group dialout, mode 0660, so the usual answer is
// "sudo usermod -aG dialout $USER", then logging in again, since a session
// keeps the groups it started with. The other way is a udev rule for the one
// adapter, in the file UDEV_RULES_FILE, whose line the advice gives whole
// (matched by the adapter's USB vendor and product, a UART by its name).
//
// ReadPortAccess looks at the device (stat) and at the user and group
// databases; PortAccessAdvice(facts) is a pure function. Any thread; nothing
// blocks but the lookups, which may ask a directory service where nsswitch
// says so.
#pragma once

#include <sys/types.h>

#include <string>

struct SPortAccessFacts {
    std::string strDevice;
    std::string strOwner;       // user name of the owner, or its number
    std::string strGroup;       // group name, or its number where it has none
    mode_t nMode = 0;           // permission bits
    bool bGroupMayOpen = false; // the group may read and write
    bool bInGroupNow = false;   // this process has the group
    bool bListedInGroup = false; // the user is a member in the group database (or it is the user's own)
    std::string strKernelName;  // ttyUSB0; empty: the device's own name
    std::string strVendorId;    // a USB device's "0403", empty for others
    std::string strProductId;   // "6001"
};

// Where an administrator writes the rule that the advice gives.
constexpr const char UDEV_RULES_FILE[] = "/etc/udev/rules.d/60-quorvane.rules";

// The rule's match for the device: SUBSYSTEM=="tty", ATTRS{idVendor}=="0403",
// ATTRS{idProduct}=="6001" for a USB one, SUBSYSTEM=="tty", KERNEL=="ttyS0"
// otherwise.
std::string UdevMatch(const SPortAccessFacts& facts);

// False where the device cannot be looked at; strError then says why.
bool ReadPortAccess(const std::string& strDevice, SPortAccessFacts& facts, std::string& strError);

// A few sentences, no line end, e.g.
//   "The device /dev/ttyUSB0 belongs to the group dialout. Join it with
//    'sudo usermod -aG dialout $USER', then log out and in again; or, for
//    the user at this machine's desk, write /etc/udev/rules.d/60-quorvane.rules
//    with the line SUBSYSTEM=="tty", ..., TAG+="uaccess" and plug it in again."
std::string PortAccessAdvice(const SPortAccessFacts& facts);

// Both steps; where the device cannot be looked at, a sentence saying so.
std::string PortAccessAdvice(const std::string& strDevice);
