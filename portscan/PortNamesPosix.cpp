/*
 * Translates COM names to ttyS paths and searches a folder of links for the one that leads to a
 * given device. Links and devices are compared by their resolved paths, so different spellings of
 * one device match.
 */
#include "PortNames.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "PathResolve.h"

namespace fs = std::filesystem;

namespace {

// n of "COMn" (n from 1, any case), else 0.
unsigned ComNumber(const std::string& name)
{
    // "COM" and one to four digits, so n stays at or below 9999 and cannot overflow.
    if (name.size() < 4 || name.size() > 7)
        return 0;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    unsigned n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n;
}

}  // namespace

std::string PortDevicePath(std::string strName)
{
    if (!strName.empty() && strName.back() == ':')
        strName.pop_back();
    const unsigned n = ComNumber(strName);
    // COM0 also lands here and is returned as a plain path; COM1 goes on to become /dev/ttyS0.
    if (n == 0)
        return strName;
    return "/dev/ttyS" + std::to_string(n - 1);
}

std::string StableNameOf(const std::string& strFolder, const std::string& strDevice)
{
    const std::string strTarget = ResolvedPath(strDevice);
    if (strTarget.empty())
        return std::string();
    std::error_code ec;
    std::string strFound;
    // An error on opening or advancing ends the loop; a name found by then is still returned.
    for (fs::directory_iterator it(strFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind('.', 0) == 0)
            continue;
        const std::string strPath = it->path().string();
        if (ResolvedPath(strPath) != strTarget)
            continue;
        // Directory order is unspecified, so the smallest path is kept to give the same answer
        // each time.
        if (strFound.empty() || strPath < strFound)
            strFound = strPath;
    }
    return strFound;
}

std::string ByIdFolder(const std::string& strDevRoot)
{
    return (fs::path(strDevRoot) / "serial" / "by-id").string();
}

std::string ByIdName(const std::string& strDevRoot, const std::string& strDevice)
{
    if (strDevice.empty())
        return std::string();
    const std::string strFolder = ByIdFolder(strDevRoot);
    // The added slash keeps a sibling such as /dev/serial/by-id2 from matching.
    if (strDevice.rfind(strFolder + "/", 0) == 0)
        return strDevice;
    return StableNameOf(strFolder, strDevice);
}
