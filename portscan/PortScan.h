// Which serial ports this machine has: read from sysfs and /dev, no device is
// opened.
//
// A port is listed when all of these hold:
//   - /sys/class/tty/NAME has a `device` link: a tty without one is virtual
//     (consoles, pseudo-terminals, /dev/tty, /dev/console);
//   - a driver is bound to the hardware behind it (the first device up from
//     `device` that is not one of the serial core's own "serial-base" ports
//     or controllers has a `driver` link);
//   - where the serial core reports a port type (/sys/class/tty/NAME/type),
//     it is not 0: the kernel registers its legacy ttyS ports whether or not
//     a UART answers at their address, and gives those without one the type
//     0, "unknown";
//   - its device node exists in /dev (the name that the tty's uevent gives as
//     DEVNAME, otherwise NAME).
// A port on a USB device (an adapter, ttyUSB; a CDC ACM modem, ttyACM) carries
// what the USB device says of itself, found by walking up from `device` to the
// first directory with idVendor and idProduct.
//
// Threads: Scan only reads files and keeps no state between calls; any thread,
// any number at once. It blocks on nothing but the file system, and a file it
// cannot read leaves its field empty. The list reflects the moment of the
// call: a port may be gone, or come, by the time it is opened.
#pragma once

#include <string>
#include <vector>

struct SPortInfo {
    std::string strName;      // the kernel's name: ttyUSB0, ttyACM0, ttyS0
    std::string strDevice;    // the node to open: /dev/ttyUSB0
    std::string strById;      // stable name under /dev/serial/by-id, empty where udev made none
    std::string strByPath;    // name by its place on the bus, /dev/serial/by-path/..., or empty
    std::string strDriver;    // ftdi_sio, cp210x, ch341, cdc_acm, serial (PC UARTs), ...
    bool bUsb = false;        // on a USB device; the fields below only then
    std::string strVendorId;  // four hex digits as the device gives them, "0403"
    std::string strProductId; // "6001"
    std::string strManufacturer;
    std::string strProduct;
    std::string strSerial;    // empty where the device has no serial number
    std::string strInterface; // the USB interface number, "00"; a multi-port adapter has one a port
};

class CPortScan {
public:
    // The roots are "/sys" and "/dev" on a running system; a test points them
    // at a tree of its own. A device node is reported under strDevRoot.
    explicit CPortScan(std::string strSysRoot = "/sys", std::string strDevRoot = "/dev");
    virtual ~CPortScan() = default;

    // Every port present, USB ones first, then by name with numbers in
    // numeric order (ttyUSB2 before ttyUSB10). Empty where nothing is found
    // or /sys/class/tty cannot be read.
    std::vector<SPortInfo> Scan() const;

private:
    bool ReadPort(const std::string& strName, SPortInfo& port) const;
    void AddUsbFacts(const std::string& strDevicePath, SPortInfo& port) const;
    void AddStableNames(std::vector<SPortInfo>& ports) const;

    std::string m_strSysRoot;
    std::string m_strDevRoot;
};

// "0403:6001", or empty for a port that is not on a USB device.
std::string UsbId(const SPortInfo& port);

// One line that tells ports apart, for a list shown to the operator:
//   /dev/ttyUSB0  0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio) /dev/serial/by-id/usb-FTDI_...
//   /dev/ttyS0  (serial)
std::string DescribePort(const SPortInfo& port);
