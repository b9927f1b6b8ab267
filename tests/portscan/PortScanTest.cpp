#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PortScan.h"
#include "SysfsTree.h"

namespace {

const std::string USB = "sys/devices/pci0000:00/0000:00:14.0/usb1";

// An operator's bench PC: three USB ports, one of them unplugged a moment
// ago, two PC UARTs in the two layouts of the serial core, the legacy ttyS
// ports the kernel registers without hardware, a port with no driver, and
// virtual ttys.
void BuildBench(CSysfsTree& tree)
{
    // FT232R adapter: the tty hangs below the usb-serial port below the interface.
    tree.UsbDevice(USB + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.UsbTty(USB + "/1-2", 0, "ftdi_sio", "ttyUSB10");
    tree.StableName("by-id", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB10");
    tree.StableName("by-path", "pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB10");

    // CH340 adapter, which has no serial number and names no manufacturer.
    tree.UsbDevice(USB + "/1-3", "1a86", "7523", "", "USB Serial", "");
    tree.UsbTty(USB + "/1-3", 0, "ch341", "ttyUSB2");
    tree.StableName("by-id", "usb-1a86_USB_Serial-if00-port0", "ttyUSB2");

    // CDC ACM device: the tty hangs directly below the interface.
    tree.UsbDevice(USB + "/1-4", "2e8a", "000a", "Raspberry Pi", "Pico", "E66038B7135A1F2B");
    tree.UsbTty(USB + "/1-4", 2, "cdc_acm", "ttyACM0", false);
    tree.StableName("by-id", "usb-Raspberry_Pi_Pico_E66038B7135A1F2B-if02", "ttyACM0");

    // Unplugged: sysfs still shows it, udev has removed the node.
    tree.UsbDevice(USB + "/1-5", "067b", "2303", "Prolific", "USB-Serial Controller", "");
    tree.UsbTty(USB + "/1-5", 0, "pl2303", "ttyUSB7", true, false);

    // A PC UART behind the serial core's own port and controller (Linux 6.5 on).
    tree.Device("sys/devices/pnp0/00:01", "pnp", "serial");
    tree.Device("sys/devices/pnp0/00:01/00:01:0", "serial-base", "ctrl");
    tree.Device("sys/devices/pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port");
    tree.Tty("ttyS0", "sys/devices/pnp0/00:01/00:01:0/00:01:0.0", 4);
    // A PC UART directly below its device (Linux before 6.5).
    tree.Device("sys/devices/pnp0/00:05", "pnp", "serial");
    tree.Tty("ttyS5", "sys/devices/pnp0/00:05", 4);

    // Legacy ports without a UART at their address: type 0, in both layouts.
    tree.Device("sys/devices/platform/serial8250", "platform", "serial8250");
    tree.Tty("ttyS1", "sys/devices/platform/serial8250", 0);
    tree.Tty("ttyS2", "sys/devices/platform/serial8250", 0);
    tree.Device("sys/devices/platform/serial8250/serial8250:0", "serial-base", "ctrl");
    tree.Device("sys/devices/platform/serial8250/serial8250:0/serial8250:0.3", "serial-base", "port");
    tree.Tty("ttyS3", "sys/devices/platform/serial8250/serial8250:0/serial8250:0.3", 0);

    // A device with no driver bound: nothing would answer.
    tree.Device("sys/devices/platform/spare-uart.0", "platform", "");
    tree.Tty("ttyS9", "sys/devices/platform/spare-uart.0", 1);

    // Virtual ttys have no device.
    for (const char* szName : {"tty", "tty0", "tty1", "console", "ptmx"})
        tree.Tty(szName, "");
}

std::vector<std::string> Names(const std::vector<SPortInfo>& ports)
{
    std::vector<std::string> names;
    for (const SPortInfo& port : ports)
        names.push_back(port.strName);
    return names;
}

}  // namespace

TEST(PortScanTest, ListsRealPortsUsbFirstInNumericOrderAndSkipsTheRest)
{
    CSysfsTree tree;
    BuildBench(tree);
    const std::vector<SPortInfo> ports = CPortScan(tree.SysRoot(), tree.DevRoot()).Scan();
    EXPECT_EQ(Names(ports), (std::vector<std::string>{"ttyACM0", "ttyUSB2", "ttyUSB10", "ttyS0", "ttyS5"}));
}

TEST(PortScanTest, ReportsWhatEachPortIs)
{
    CSysfsTree tree;
    BuildBench(tree);
    const std::vector<SPortInfo> ports = CPortScan(tree.SysRoot(), tree.DevRoot()).Scan();
    ASSERT_EQ(ports.size(), 5u);
    const std::string dev = tree.DevRoot();

    struct SExpected {
        const char* szCase;
        SPortInfo port;
    };
    const SExpected cases[] = {
        {"CDC ACM on interface 2",
         {"ttyACM0", dev + "/ttyACM0", dev + "/serial/by-id/usb-Raspberry_Pi_Pico_E66038B7135A1F2B-if02", "",
          "cdc_acm", true, "2e8a", "000a", "Raspberry Pi", "Pico", "E66038B7135A1F2B", "02"}},
        {"adapter without serial number or manufacturer",
         {"ttyUSB2", dev + "/ttyUSB2", dev + "/serial/by-id/usb-1a86_USB_Serial-if00-port0", "", "ch341", true,
          "1a86", "7523", "", "USB Serial", "", "00"}},
        {"adapter with by-id and by-path names",
         {"ttyUSB10", dev + "/ttyUSB10", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
          dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "ftdi_sio", true, "0403", "6001", "FTDI",
          "FT232R USB UART", "A50285BI", "00"}},
        {"UART behind the serial core's port: the hardware's driver",
         {"ttyS0", dev + "/ttyS0", "", "", "serial", false, "", "", "", "", "", ""}},
        {"UART directly below its device", {"ttyS5", dev + "/ttyS5", "", "", "serial", false, "", "", "", "", "", ""}},
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(cases[i].szCase);
        const SPortInfo& want = cases[i].port;
        const SPortInfo& got = ports[i];
        EXPECT_EQ(got.strName, want.strName);
        EXPECT_EQ(got.strDevice, want.strDevice);
        EXPECT_EQ(got.strById, want.strById);
        EXPECT_EQ(got.strByPath, want.strByPath);
        EXPECT_EQ(got.strDriver, want.strDriver);
        EXPECT_EQ(got.bUsb, want.bUsb);
        EXPECT_EQ(got.strVendorId, want.strVendorId);
        EXPECT_EQ(got.strProductId, want.strProductId);
        EXPECT_EQ(got.strManufacturer, want.strManufacturer);
        EXPECT_EQ(got.strProduct, want.strProduct);
        EXPECT_EQ(got.strSerial, want.strSerial);
        EXPECT_EQ(got.strInterface, want.strInterface);
    }
}

TEST(PortScanTest, NodeNamedByUeventIsTheDevice)
{
    // A driver may name its node with a folder (DEVNAME=...): the node is that path.
    CSysfsTree tree;
    tree.Device("sys/devices/platform/soc-uart.1", "platform", "soc-uart");
    tree.Tty("ttyX1", "sys/devices/platform/soc-uart.1", 1, false);
    tree.File("sys/devices/platform/soc-uart.1/tty/ttyX1/uevent", "MAJOR=204\nMINOR=1\nDEVNAME=serial/uart1\n");
    tree.File("dev/serial/uart1", "");
    const std::vector<SPortInfo> ports = CPortScan(tree.SysRoot(), tree.DevRoot()).Scan();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strDevice, tree.DevRoot() + "/serial/uart1");
    EXPECT_EQ(ports[0].strDriver, "soc-uart");
}

TEST(PortScanTest, MissingRootsGiveAnEmptyList)
{
    EXPECT_TRUE(CPortScan("/nonexistent/sys", "/nonexistent/dev").Scan().empty());
    CSysfsTree tree;  // sysfs without any tty
    EXPECT_TRUE(CPortScan(tree.SysRoot(), tree.DevRoot()).Scan().empty());
}

// This machine's own /sys and /dev: whatever it has, the scan runs and
// every port it lists is a character device, as are its stable names.
TEST(PortScanTest, ThisMachineListsOnlyDevicesThatExist)
{
    const std::vector<SPortInfo> ports = CPortScan().Scan();
    for (const SPortInfo& port : ports) {
        SCOPED_TRACE(DescribePort(port));
        struct stat st {};
        ASSERT_EQ(stat(port.strDevice.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_FALSE(port.strDriver.empty());
        for (const std::string* pLink : {&port.strById, &port.strByPath}) {
            if (!pLink->empty()) {
                EXPECT_EQ(std::filesystem::canonical(*pLink), std::filesystem::canonical(port.strDevice));
            }
        }
    }
    std::printf("this machine: %zu serial ports\n", ports.size());
}

TEST(PortScanTest, DescribesAPortOnOneLine)
{
    SPortInfo usb{"ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "",
                  "ftdi_sio", true, "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "00"};
    EXPECT_EQ(DescribePort(usb), "/dev/ttyUSB0  0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio) "
                                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    usb.strManufacturer.clear();
    usb.strSerial.clear();
    usb.strById.clear();
    EXPECT_EQ(DescribePort(usb), "/dev/ttyUSB0  0403:6001 FT232R USB UART (ftdi_sio)");
    SPortInfo uart;
    uart.strDevice = "/dev/ttyS0";
    uart.strDriver = "serial";
    EXPECT_EQ(DescribePort(uart), "/dev/ttyS0  (serial)");
    EXPECT_EQ(UsbId(uart), "");
}
