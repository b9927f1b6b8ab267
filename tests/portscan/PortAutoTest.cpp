/*
 * Checks which port is taken when the operator names none. ResolveAutoPort looks at the USB ports
 * alone: exactly one is taken, while none or several leave the choice open and carry a candidate
 * list and a message for the operator. The first test feeds it hand-made port lists; the second
 * goes through a CPortScan over a temporary sysfs tree, so that scan and choice are checked
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortAuto.h"
#include "SysfsTree.h"

namespace {

// The USB ports made here share one vendor and product id, so the expected messages tell them
// apart by device path alone.
SPortInfo Usb(const std::string& strName)
{
    SPortInfo port;
    port.strName = strName;
    port.strDevice = "/dev/" + strName;
    port.strDriver = "ftdi_sio";
    port.bUsb = true;
    port.strVendorId = "0403";
    port.strProductId = "6001";
    return port;
}

// Leaves bUsb and the ids at their defaults, which is what makes the port count as non-USB.
SPortInfo Uart(const std::string& strName)
{
    SPortInfo port;
    port.strName = strName;
    port.strDevice = "/dev/" + strName;
    port.strDriver = "serial";
    return port;
}

}  // namespace

TEST(PortAutoTest, TakesTheOneUsbPortAndOtherwiseCarriesTheList)
{
    struct SCase {
        const char* szCase;
        std::vector<SPortInfo> ports;
        EAutoPort eResult;
        std::string strDevice;               // FOUND
        std::vector<std::string> candidates; // NONE, SEVERAL
        std::string strMessage;
    };
    // The candidates depend on the result: with no USB port they are the other ports, with several
    // they are the USB ports only, so ttyS0 is missing from the last case. A found port leaves
    // both list and message empty.
    const SCase cases[] = {
        {"nothing at all", {}, EAutoPort::NONE, "", {}, "no serial port found\n"},
        {"only PC UARTs: none chosen, they are listed",
         {Uart("ttyS0"), Uart("ttyS1")},
         EAutoPort::NONE,
         "",
         {"ttyS0", "ttyS1"},
         "no USB serial port found; other serial ports:\n  /dev/ttyS0  (serial)\n  /dev/ttyS1  (serial)\n"},
        {"one adapter beside a UART", {Usb("ttyUSB3"), Uart("ttyS0")}, EAutoPort::FOUND, "/dev/ttyUSB3", {}, ""},
        {"a CDC ACM device counts as USB", {Usb("ttyACM0")}, EAutoPort::FOUND, "/dev/ttyACM0", {}, ""},
        {"two USB ports: the operator chooses",
         {Usb("ttyACM0"), Usb("ttyUSB0"), Uart("ttyS0")},
         EAutoPort::SEVERAL,
         "",
         {"ttyACM0", "ttyUSB0"},
         "2 USB serial ports found; choose one with --port:\n  /dev/ttyACM0  0403:6001 (ftdi_sio)\n"
         "  /dev/ttyUSB0  0403:6001 (ftdi_sio)\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        const CAutoPort result = ResolveAutoPort(c.ports);
        EXPECT_EQ(result.m_eResult, c.eResult);
        EXPECT_EQ(result.Found(), c.eResult == EAutoPort::FOUND);
        // Device() is asked only after a find, since the other results have no port to name.
        if (result.Found()) {
            EXPECT_EQ(result.Device(), c.strDevice);
        }
        std::vector<std::string> candidates;
        for (const SPortInfo& port : result.m_candidates)
            candidates.push_back(port.strName);
        EXPECT_EQ(candidates, c.candidates);
        EXPECT_EQ(result.Message(), c.strMessage);
    }
}

TEST(PortAutoTest, ResolvesThroughAScan)
{
    CSysfsTree tree;
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    tree.UsbDevice(usb, "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001");
    tree.UsbTty(usb, 0, "cp210x", "ttyUSB3");
    // A UART of type 0 beside the adapter, which must not disturb the choice.
    tree.Device("sys/devices/platform/serial8250", "platform", "serial8250");
    tree.Tty("ttyS1", "sys/devices/platform/serial8250", 0);

    const CAutoPort result = ResolveAutoPort(CPortScan(tree.SysRoot(), tree.DevRoot()));
    ASSERT_TRUE(result.Found()) << result.Message();
    // The path lies below the tree's own dev folder, which shows that the scan used the roots it
    // was given.
    EXPECT_EQ(result.Device(), tree.DevRoot() + "/ttyUSB3");
    // The attribute file holds "0001" and a newline; the scan hands on the text without it.
    EXPECT_EQ(result.m_port.strSerial, "0001");
}
