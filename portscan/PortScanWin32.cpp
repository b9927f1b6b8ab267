// Windows: the ports of the device class "Ports (COM & LPT)" that SetupAPI
// lists as present, with their friendly names, drivers and, for a USB device,
// vendor:product, serial number and interface (read from the device instance
// ids up to the USB device); then every COM port that the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM or the DOS device names list besides (ports without Plug and
// Play, and Wine's, which has no SetupAPI devices). Nothing is opened.
// The roots of the POSIX scan mean nothing here.
#include "PortScan.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "WinText.h"

namespace {

// n of "COMn" (1 to 256), else 0.
unsigned ComNumber(const std::wstring& strName)
{
    // The length test comes first so that the indexing stays inside the string; it also limits the
    // number to three digits. A leading zero is refused, which rules out COM0 and a second
    // spelling such as COM01 for COM1.
    if (strName.size() < 4 || strName.size() > 6 || std::towupper(strName[0]) != L'C' ||
        std::towupper(strName[1]) != L'O' || std::towupper(strName[2]) != L'M' || strName[3] == L'0')
        return 0;
    unsigned n = 0;
    // COM256 runs 2, 25, 256 and passes; COM257 fails the range test at the end. One non-digit, as
    // in COM1A, refuses the whole name.
    for (std::size_t i = 3; i < strName.size(); ++i) {
        if (strName[i] < L'0' || strName[i] > L'9')
            return 0;
        n = n * 10 + static_cast<unsigned>(strName[i] - L'0');
    }
    return n <= 256 ? n : 0;
}

std::wstring Property(HDEVINFO hInfo, SP_DEVINFO_DATA& device, DWORD nProperty)
{
    // The size passed is one character short of the zeroed buffer, so the text ends in a zero even
    // where the stored value has none. A missing or longer property makes the call fail and gives
    // an empty string.
    wchar_t szValue[512] = {};
    DWORD nType = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(hInfo, &device, nProperty, &nType, reinterpret_cast<BYTE*>(szValue),
                                           sizeof szValue - sizeof(wchar_t), nullptr))
        return std::wstring();
    return szValue;
}

std::wstring PortNameOf(HDEVINFO hInfo, SP_DEVINFO_DATA& device)
{
    // The port's name is the value PortName in the device's hardware key. Failure is
    // INVALID_HANDLE_VALUE here, not null.
    const HKEY hKey = SetupDiOpenDevRegKey(hInfo, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (hKey == INVALID_HANDLE_VALUE)
        return std::wstring();
    wchar_t szName[64] = {};
    DWORD nSize = sizeof szName - sizeof(wchar_t);
    DWORD nType = 0;
    const LONG nResult = RegQueryValueExW(hKey, L"PortName", nullptr, &nType, reinterpret_cast<BYTE*>(szName), &nSize);
    RegCloseKey(hKey);
    return nResult == ERROR_SUCCESS && nType == REG_SZ ? std::wstring(szName) : std::wstring();
}

std::wstring InstanceId(DEVINST nDevice)
{
    wchar_t szId[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(nDevice, szId, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? std::wstring(szId) : std::wstring();
}

// "0403" after "VID_" in an instance id; "" where it has none.
std::string HexAfter(const std::wstring& strId, const wchar_t* pszKey, std::size_t nDigits)
{
    // In USB\VID_0403&PID_6001 the key VID_ is found at 4, so the four characters from 8 on are
    // taken: 0403. An id that ends too early gives an empty string.
    const std::size_t nAt = strId.find(pszKey);
    if (nAt == std::wstring::npos || nAt + std::wcslen(pszKey) + nDigits > strId.size())
        return std::string();
    return Utf8FromWide(strId.substr(nAt + std::wcslen(pszKey), nDigits));
}

// The USB facts of a port, from its own instance id and those above it, up to
// the USB device (USB\VID_0403&PID_6001\A50285BI): a serial number is the last
// part of that id, unless Windows made it up (it then holds '&').
void AddUsbFacts(DEVINST nDevice, SPortInfo& port)
{
    // Looks at the port itself and at most three ancestors, since a port may sit under a bus
    // driver's own id and meet its USB device only further up.
    for (int nLevel = 0; nLevel < 4; ++nLevel) {
        const std::wstring strId = InstanceId(nDevice);
        // Keys are sought in the upper-case copy; the serial number is cut from the original to
        // keep its letter case.
        std::wstring strUpper = strId;
        std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(), ::towupper);
        if (port.strInterface.empty())
            port.strInterface = HexAfter(strUpper, L"MI_", 2);
        if (strUpper.rfind(L"USB\\", 0) == 0 && strUpper.find(L"VID_") != std::wstring::npos) {
            port.bUsb = true;
            port.strVendorId = HexAfter(strUpper, L"VID_", 4);
            port.strProductId = HexAfter(strUpper, L"PID_", 4);
            const std::size_t nLast = strId.rfind(L'\\');
            const std::wstring strSerial = nLast == std::wstring::npos ? L"" : strId.substr(nLast + 1);
            // An id with &MI_ names one interface of a composite device, so its last part is not
            // the device's serial number.
            if (strUpper.find(L"&MI_") == std::wstring::npos && strSerial.find(L'&') == std::wstring::npos)
                port.strSerial = Utf8FromWide(strSerial);
            if (!port.strSerial.empty() || nLevel > 0)
                return;
        }
        DEVINST nParent = 0;
        if (CM_Get_Parent(&nParent, nDevice, 0) != CR_SUCCESS)
            return;
        nDevice = nParent;
    }
}

void ScanSetupApi(std::map<unsigned, SPortInfo>& ports)
{
    const HDEVINFO hInfo = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (hInfo == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size, so it must be set before the first enumeration call.
    device.cbSize = sizeof device;
    for (DWORD nIndex = 0; SetupDiEnumDeviceInfo(hInfo, nIndex, &device); ++nIndex) {
        const std::wstring strName = PortNameOf(hInfo, device);
        const unsigned nNumber = ComNumber(strName);
        if (nNumber == 0)
            continue;  // a printer port
        SPortInfo port;
        port.strName = "COM" + std::to_string(nNumber);
        port.strDevice = port.strName;
        port.strDriver = Utf8FromWide(Property(hInfo, device, SPDRP_SERVICE));
        port.strManufacturer = Utf8FromWide(Property(hInfo, device, SPDRP_MFG));
        port.strProduct = Utf8FromWide(Property(hInfo, device, SPDRP_FRIENDLYNAME));
        if (port.strProduct.empty())
            port.strProduct = Utf8FromWide(Property(hInfo, device, SPDRP_DEVICEDESC));
        AddUsbFacts(device.DevInst, port);
        if (port.strDriver.empty())
            port.strDriver = "serial";
        // emplace keeps an entry already there: should two devices claim one number, the first
        // enumerated stays.
        ports.emplace(nNumber, std::move(port));
    }
    SetupDiDestroyDeviceInfoList(hInfo);
}

void AddPlain(std::map<unsigned, SPortInfo>& ports, const std::wstring& strName)
{
    const unsigned nNumber = ComNumber(strName);
    // A number that is already listed is left alone, so a bare entry cannot displace one with USB
    // facts. Names that are not COM ports give 0 and are dropped here.
    if (nNumber == 0 || ports.count(nNumber) != 0)
        return;
    SPortInfo port;
    port.strName = "COM" + std::to_string(nNumber);
    port.strDevice = port.strName;
    port.strDriver = "serial";
    ports.emplace(nNumber, std::move(port));
}

void ScanSerialComm(std::map<unsigned, SPortInfo>& ports)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    for (DWORD nIndex = 0;; ++nIndex) {
        wchar_t szValueName[256] = {};
        // Both lengths are overwritten by the call, so they are set afresh each round. The name's
        // counts characters, the data's bytes.
        DWORD nNameLength = 255;
        wchar_t szData[64] = {};
        DWORD nDataSize = sizeof szData - sizeof(wchar_t);
        DWORD nType = 0;
        if (RegEnumValueW(hKey, nIndex, szValueName, &nNameLength, nullptr, &nType, reinterpret_cast<BYTE*>(szData),
                          &nDataSize) != ERROR_SUCCESS)
            break;
        if (nType == REG_SZ)
            AddPlain(ports, szData);
    }
    RegCloseKey(hKey);
}

void ScanDosDevices(std::map<unsigned, SPortInfo>& ports)
{
    std::wstring strNames(65536, L'\0');
    // With a null name the call lists all DOS device names, each ended by a zero and the list by
    // one more. It returns 0 on failure, and the loop then does not run.
    const DWORD nLength = QueryDosDeviceW(nullptr, strNames.data(), static_cast<DWORD>(strNames.size()));
    for (std::size_t nAt = 0; nAt < nLength && strNames[nAt] != L'\0';) {
        const std::wstring strName(strNames.c_str() + nAt);
        AddPlain(ports, strName);
        nAt += strName.size() + 1;
    }
}

}  // namespace

CPortScan::CPortScan(std::string strSysRoot, std::string strDevRoot)
    : m_strSysRoot(std::move(strSysRoot)), m_strDevRoot(std::move(strDevRoot))
{
}

std::vector<SPortInfo> CPortScan::Scan() const
{
    // Keyed by port number, so COM3 comes before COM10 without a sort. ScanSetupApi must run
    // first: the two scans after it only add numbers still absent, and without its details.
    std::map<unsigned, SPortInfo> ports;
    ScanSetupApi(ports);
    ScanSerialComm(ports);
    ScanDosDevices(ports);
    std::vector<SPortInfo> list;
    // Two passes put the USB ports first, each group still in number order.
    for (auto& [nNumber, port] : ports)
        if (port.bUsb)
            list.push_back(port);
    for (auto& [nNumber, port] : ports)
        if (!port.bUsb)
            list.push_back(port);
    return list;
}

// The class declares the sysfs helpers for every platform; Scan above does not call them, so they
// are empty here.
bool CPortScan::ReadPort(const std::string&, SPortInfo&) const
{
    return false;
}

void CPortScan::AddUsbFacts(const std::string&, SPortInfo&) const {}

void CPortScan::AddStableNames(std::vector<SPortInfo>&) const {}
