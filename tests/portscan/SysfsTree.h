// A tree shaped like /sys and /dev in a temporary folder, removed again by
// the destructor: the links and attributes that the port scan reads, laid out
// as the kernel and udev lay them out.
#pragma once

#include <string>

class CSysfsTree {
public:
    CSysfsTree();
    virtual ~CSysfsTree();

    CSysfsTree(const CSysfsTree&) = delete;
    CSysfsTree& operator=(const CSysfsTree&) = delete;

    std::string SysRoot() const { return m_strRoot + "/sys"; }
    std::string DevRoot() const { return m_strRoot + "/dev"; }

    // Paths are relative to the tree's root ("sys/devices/...").
    void File(const std::string& strPath, const std::string& strContent);
    void Link(const std::string& strPath, const std::string& strTarget);

    // A device directory under sys/devices with its subsystem and, where
    // strDriver is not empty, the driver bound to it.
    void Device(const std::string& strDevice, const std::string& strBus, const std::string& strDriver);
    // A tty class device below strDevice (sys/devices/...): the class link,
    // the `device` link (none where strDevice is empty: a virtual tty), its
    // uevent, a `type` attribute where nType >= 0, and a node in dev where
    // bNode.
    void Tty(const std::string& strName, const std::string& strDevice, int nType = -1, bool bNode = true);
    // The attributes of a USB device (sys/devices/...).
    void UsbDevice(const std::string& strDevice, const std::string& strVendor, const std::string& strProduct,
                   const std::string& strManufacturer, const std::string& strProductName,
                   const std::string& strSerial);
    // Interface nInterface of a USB device, bound to strDriver, with the tty
    // below it: below a usb-serial port where bUsbSerial (ttyUSB, as an
    // adapter's driver makes it), directly otherwise (ttyACM, as cdc_acm).
    void UsbTty(const std::string& strUsbDevice, int nInterface, const std::string& strDriver,
                const std::string& strTty, bool bUsbSerial = true, bool bNode = true);
    // dev/serial/by-id/NAME (or by-path) leading to dev/TTY.
    void StableName(const std::string& strFolder, const std::string& strName, const std::string& strTty);

private:
    std::string m_strRoot;
};
