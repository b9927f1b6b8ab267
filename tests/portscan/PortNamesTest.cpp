// The names a port goes by, and which devices are terminals, against a tree
// of the test's making and a driver list of its own.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>

#include "PortNames.h"
#include "SysfsTree.h"
#include "TtyDrivers.h"

namespace {

TEST(PortNamesTest, ComNamesTheLegacyUartsAndAnyOtherNameIsAPath)
{
    const struct {
        const char* szName;
        const char* szDevice;
    } CASES[] = {
        {"COM1", "/dev/ttyS0"}, {"com2:", "/dev/ttyS1"},     {"COM0", "COM0"},
        {"COM1x", "COM1x"},     {"/dev/ttyUSB0:", "/dev/ttyUSB0"}, {"", ""},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(PortDevicePath(c.szName), c.szDevice) << c.szName;
}

// Of several names for one device the first by name counts, whatever order
// the folder lists them in; a name udev is still making is none.
TEST(PortNamesTest, TheStableNameIsTheFirstByNameAndNeverOneInTheMaking)
{
    CSysfsTree tree;
    tree.File("dev/ttyUSB0", "");
    tree.File("dev/ttyUSB1", "");
    tree.StableName("by-id", "usb-b-port0", "ttyUSB0");
    tree.StableName("by-id", "usb-a-port0", "ttyUSB0");
    tree.StableName("by-id", ".#usb-0-port0", "ttyUSB0");
    tree.StableName("by-id", ".#usb-1-port0", "ttyUSB1");
    const std::string strDev = tree.DevRoot();
    const std::string strById = strDev + "/serial/by-id";

    EXPECT_EQ(ByIdFolder(strDev), strById);
    EXPECT_EQ(StableNameOf(strById, strDev + "/ttyUSB0"), strById + "/usb-a-port0");
    EXPECT_EQ(StableNameOf(strById, strDev + "/ttyUSB1"), "");
    EXPECT_EQ(StableNameOf(strDev + "/serial/by-path", strDev + "/ttyUSB0"), "");
    EXPECT_EQ(StableNameOf(strById, strDev + "/ttyUSB9"), "");
    // A device named by its by-id name already is its own; no device has none.
    EXPECT_EQ(ByIdName(strDev, strById + "/usb-b-port0"), strById + "/usb-b-port0");
    EXPECT_EQ(ByIdName(strDev, strDev + "/ttyUSB0"), strById + "/usb-a-port0");
    EXPECT_EQ(ByIdName(strDev, ""), "");
}

// Every tty is a terminal, but only some are lines a board may be on.
TEST(PortNamesTest, ATerminalIsAnyTtyAndASerialLineATtyOfABoardsKind)
{
    CTtyDrivers drivers;
    drivers.Parse("/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                  "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                  "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
                  "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
                  "unknown              /dev/tty        4 1-63 console\n");
    const struct {
        unsigned nMajor, nMinor;
        bool bTerminal, bSerial;
    } CASES[] = {
        {188, 3, true, true}, {136, 7, true, true}, {128, 7, true, false}, {5, 0, true, false},
        {4, 1, true, false},  {1, 3, false, false}, {188, 512, false, false},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(drivers.IsTerminal(makedev(c.nMajor, c.nMinor)), c.bTerminal) << c.nMajor << ":" << c.nMinor;
        EXPECT_EQ(drivers.IsSerialLine(makedev(c.nMajor, c.nMinor)), c.bSerial) << c.nMajor << ":" << c.nMinor;
    }
    // Without the kernel's list every character device may be one.
    CTtyDrivers unknown;
    EXPECT_FALSE(unknown.Read("/nonexistent/tty/drivers"));
    EXPECT_TRUE(unknown.IsTerminal(makedev(1, 3)));
}

}  // namespace
