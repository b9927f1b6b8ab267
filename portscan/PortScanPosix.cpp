#include "PortScan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <utility>

#include "PathResolve.h"
#include "PortNames.h"

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute without its line end; empty where the
// file is missing or unreadable.
std::string ReadAttribute(const fs::path& path)
{
    std::ifstream in(path);
    std::string strLine;
    if (!in || !std::getline(in, strLine))
        return std::string();
    while (!strLine.empty() && std::isspace(static_cast<unsigned char>(strLine.back())))
        strLine.pop_back();
    return strLine;
}

// The value of KEY=value in a uevent file, or empty.
std::string ReadUeventValue(const fs::path& path, const std::string& strKey)
{
    std::ifstream in(path);
    std::string strLine;
    const std::string strPrefix = strKey + "=";
    while (std::getline(in, strLine)) {
        if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
            return strLine.substr(strPrefix.size());
    }
    return std::string();
}

// The file name of what a link such as `driver` or `subsystem` points at.
std::string LinkTargetName(const fs::path& link)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool IsBelow(const fs::path& path, const fs::path& root)
{
    const auto [itRoot, itPath] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return itRoot == root.end() && itPath != path.end();
}

// The driver of the hardware behind a tty's device. Since Linux 6.5 the serial
// core puts a port and a controller device of its own ("serial-base") between
// the tty and the hardware; their drivers say nothing about the hardware.
std::string HardwareDriver(fs::path device, const fs::path& devicesRoot)
{
    while (IsBelow(device, devicesRoot)) {
        if (LinkTargetName(device / "subsystem") != "serial-base")
            return LinkTargetName(device / "driver");
        device = device.parent_path();
    }
    return std::string();
}

// The name split at its trailing number, for ttyUSB2 before ttyUSB10.
std::tuple<std::string, unsigned long, std::string> NaturalKey(const std::string& strName)
{
    std::size_t nDigits = strName.size();
    while (nDigits > 0 && std::isdigit(static_cast<unsigned char>(strName[nDigits - 1])))
        --nDigits;
    const std::string strDigits = strName.substr(nDigits, 9);
    return {strName.substr(0, nDigits), strDigits.empty() ? 0 : std::stoul(strDigits), strName};
}

}  // namespace

CPortScan::CPortScan(std::string strSysRoot, std::string strDevRoot)
    : m_strSysRoot(std::move(strSysRoot)), m_strDevRoot(std::move(strDevRoot))
{
}

std::vector<SPortInfo> CPortScan::Scan() const
{
    std::vector<SPortInfo> ports;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(m_strSysRoot) / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        SPortInfo port;
        if (ReadPort(it->path().filename().string(), port))
            ports.push_back(std::move(port));
    }
    AddStableNames(ports);
    std::sort(ports.begin(), ports.end(), [](const SPortInfo& a, const SPortInfo& b) {
        if (a.bUsb != b.bUsb)
            return a.bUsb;
        return NaturalKey(a.strName) < NaturalKey(b.strName);
    });
    return ports;
}

bool CPortScan::ReadPort(const std::string& strName, SPortInfo& port) const
{
    const fs::path tty = fs::path(m_strSysRoot) / "class" / "tty" / strName;
    const fs::path device = ResolvedPath((tty / "device").string());
    if (device.empty())
        return false;
    if (ReadAttribute(tty / "type") == "0")
        return false;
    const fs::path devicesRoot = ResolvedPath((fs::path(m_strSysRoot) / "devices").string());
    if (devicesRoot.empty())
        return false;
    port.strDriver = HardwareDriver(device, devicesRoot);
    if (port.strDriver.empty())
        return false;

    std::string strNode = ReadUeventValue(tty / "uevent", "DEVNAME");
    if (strNode.empty())
        strNode = strName;
    port.strName = strName;
    port.strDevice = (fs::path(m_strDevRoot) / strNode).string();
    if (!Exists(port.strDevice))
        return false;
    AddUsbFacts(device.string(), port);
    return true;
}

void CPortScan::AddUsbFacts(const std::string& strDevicePath, SPortInfo& port) const
{
    const fs::path sysRoot = ResolvedPath(m_strSysRoot);
    fs::path below;  // the interface, one step below the USB device
    for (fs::path dir = strDevicePath; !sysRoot.empty() && IsBelow(dir, sysRoot); dir = dir.parent_path()) {
        if (!Exists(dir / "idVendor") || !Exists(dir / "idProduct")) {
            below = dir;
            continue;
        }
        port.bUsb = true;
        port.strVendorId = ReadAttribute(dir / "idVendor");
        port.strProductId = ReadAttribute(dir / "idProduct");
        port.strManufacturer = ReadAttribute(dir / "manufacturer");
        port.strProduct = ReadAttribute(dir / "product");
        port.strSerial = ReadAttribute(dir / "serial");
        if (!below.empty())
            port.strInterface = ReadAttribute(below / "bInterfaceNumber");
        return;
    }
}

void CPortScan::AddStableNames(std::vector<SPortInfo>& ports) const
{
    const std::string strByPath = (fs::path(m_strDevRoot) / "serial" / "by-path").string();
    for (SPortInfo& port : ports) {
        port.strById = StableNameOf(ByIdFolder(m_strDevRoot), port.strDevice);
        port.strByPath = StableNameOf(strByPath, port.strDevice);
    }
}
