// Windows: "COMn" and "COMn:" (n from 1 to 256, any case) are \\.\COMn, the
// only form that opens COM10 and above; \\.\COMn stays as it is. Windows has
// no stable names beside the COM name, which it keeps for an adapter itself.
#include "PortNames.h"

#include <cctype>

namespace {

// n of "COMn" (n from 1 to 256, no leading zero, any case), else 0.
unsigned ComNumber(const std::string& name)
{
    if (name.size() < 4 || name.size() > 6)
        return 0;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M' || name[3] == '0')
        return 0;
    unsigned n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n <= 256 ? n : 0;
}

}  // namespace

std::string PortDevicePath(std::string strName)
{
    if (!strName.empty() && strName.back() == ':')
        strName.pop_back();
    const unsigned n = ComNumber(strName);
    if (n == 0)
        return strName;
    return "\\\\.\\COM" + std::to_string(n);
}

std::string StableNameOf(const std::string& strFolder, const std::string& strDevice)
{
    (void)strFolder;
    (void)strDevice;
    return std::string();
}

std::string ByIdFolder(const std::string& strDevRoot)
{
    (void)strDevRoot;
    return std::string();
}

std::string ByIdName(const std::string& strDevRoot, const std::string& strDevice)
{
    (void)strDevRoot;
    (void)strDevice;
    return std::string();
}
