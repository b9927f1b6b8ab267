/*
 * Builds a temporary copy of the parts of /sys and /dev that a port scan reads, so that tests can
 * present hardware the machine lacks. Everything comes down to File and Link, which create missing
 * parent folders; Device, Tty and UsbDevice combine them, and UsbTty stacks an interface, an
 * optional usb-serial port and a tty. Paths are joined to one root folder, made by the constructor
 * and deleted by the destructor.
 */
#include "SysfsTree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The relative form of `target` as seen from the folder holding `link`, as
// the kernel and udev write their links.
std::string Relative(const fs::path& link, const fs::path& target)
{
    // Works on the path text alone, so the target need not exist yet. A link at
    // sys/class/tty/ttyS5 to sys/devices/pnp0/00:05/tty/ttyS5 becomes
    // ../../devices/pnp0/00:05/tty/ttyS5.
    return target.lexically_relative(link.parent_path()).string();
}

}  // namespace

CSysfsTree::CSysfsTree()
{
    char szTemplate[] = "/tmp/qv_sysfs_XXXXXX";
    if (mkdtemp(szTemplate))
        m_strRoot = szTemplate;
    EXPECT_FALSE(m_strRoot.empty());
    fs::create_directories(m_strRoot + "/sys/class/tty");
    fs::create_directories(m_strRoot + "/sys/devices");
    fs::create_directories(m_strRoot + "/dev");
}

CSysfsTree::~CSysfsTree()
{
    // With an error code remove_all reports a failed deletion there instead of throwing out of the
    // destructor. It removes symbolic links without following them.
    std::error_code ec;
    if (!m_strRoot.empty())
        fs::remove_all(m_strRoot, ec);
}

void CSysfsTree::File(const std::string& strPath, const std::string& strContent)
{
    const fs::path path = fs::path(m_strRoot) / strPath;
    fs::create_directories(path.parent_path());
    // Opening truncates, so a second call for the same path replaces the content; a test can
    // overwrite the uevent that Tty wrote.
    std::ofstream(path) << strContent;
}

void CSysfsTree::Link(const std::string& strPath, const std::string& strTarget)
{
    const fs::path link = fs::path(m_strRoot) / strPath;
    fs::create_directories(link.parent_path());
    // create_symlink throws if the link already exists, so Device and Tty can be called only once
    // for the same directory.
    fs::create_symlink(Relative(link, fs::path(m_strRoot) / strTarget), link);
}

void CSysfsTree::Device(const std::string& strDevice, const std::string& strBus, const std::string& strDriver)
{
    fs::create_directories(fs::path(m_strRoot) / strDevice);
    // Without a driver nothing here creates the bus folder, so this link may dangle; its last path
    // component still names the bus.
    Link(strDevice + "/subsystem", "sys/bus/" + strBus);
    if (!strDriver.empty()) {
        fs::create_directories(fs::path(m_strRoot) / "sys/bus" / strBus / "drivers" / strDriver);
        Link(strDevice + "/driver", "sys/bus/" + strBus + "/drivers/" + strDriver);
    }
}

void CSysfsTree::Tty(const std::string& strName, const std::string& strDevice, int nType, bool bNode)
{
    const std::string strTty =
        (strDevice.empty() ? std::string("sys/devices/virtual") : strDevice) + "/tty/" + strName;
    // The numbers are the same for each tty; only DEVNAME varies.
    File(strTty + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + strName + "\n");
    Link(strTty + "/subsystem", "sys/class/tty");
    if (!strDevice.empty())
        Link(strTty + "/device", strDevice);
    if (nType >= 0)
        File(strTty + "/type", std::to_string(nType) + "\n");
    Link("sys/class/tty/" + strName, strTty);
    // An empty regular file takes the place of the node, because creating a real device node needs
    // privileges.
    if (bNode)
        File("dev/" + strName, "");
}

void CSysfsTree::UsbDevice(const std::string& strDevice, const std::string& strVendor,
                           const std::string& strProduct, const std::string& strManufacturer,
                           const std::string& strProductName, const std::string& strSerial)
{
    Device(strDevice, "usb", "usb");
    File(strDevice + "/idVendor", strVendor + "\n");
    File(strDevice + "/idProduct", strProduct + "\n");
    // An empty string means that the attribute file is absent, not that it is empty.
    if (!strManufacturer.empty())
        File(strDevice + "/manufacturer", strManufacturer + "\n");
    if (!strProductName.empty())
        File(strDevice + "/product", strProductName + "\n");
    if (!strSerial.empty())
        File(strDevice + "/serial", strSerial + "\n");
}

void CSysfsTree::UsbTty(const std::string& strUsbDevice, int nInterface, const std::string& strDriver,
                        const std::string& strTty, bool bUsbSerial, bool bNode)
{
    // The device's folder name is repeated in the interface's: interface 0 of .../1-2 is
    // .../1-2/1-2:1.0.
    const std::string strInterface = strUsbDevice + "/" + fs::path(strUsbDevice).filename().string() + ":1." +
                                     std::to_string(nInterface);
    Device(strInterface, "usb", strDriver);
    char szNumber[8];
    // The attribute is two hex digits while the folder name above is decimal: interface 10 gives
    // "0a" here but ":1.10" there.
    std::snprintf(szNumber, sizeof szNumber, "%02x\n", static_cast<unsigned>(nInterface));
    File(strInterface + "/bInterfaceNumber", szNumber);
    std::string strTtyDevice = strInterface;
    if (bUsbSerial) {
        // The extra level bears the tty's name, so the tty ends up in
        // 1-2:1.0/ttyUSB10/tty/ttyUSB10.
        strTtyDevice += "/" + strTty;
        Device(strTtyDevice, "usb-serial", strDriver);
    }
    Tty(strTty, strTtyDevice, -1, bNode);
}

void CSysfsTree::StableName(const std::string& strFolder, const std::string& strName, const std::string& strTty)
{
    // The link is relative, such as ../../ttyUSB2, and can be made even where the node is missing.
    Link("dev/serial/" + strFolder + "/" + strName, "dev/" + strTty);
}
