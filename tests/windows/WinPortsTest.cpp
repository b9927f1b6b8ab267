// COM ports on Windows: the names that stand for them, the causes a failed
// open is mapped to and the words the operator reads, and the refusals of a
// port that is missing or of a device that is no serial port.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "GuiThread.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "SerialWnd.h"
#include "WinText.h"
#include "Window.h"

// After our headers: its EV_ and CE_ macros would rename their constants.
#include <windows.h>

namespace {

TEST(WinPortsTest, ComNamesStandForTheirDevices)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "\\\\.\\COM1"},     {"com2:", "\\\\.\\COM2"},   {"COM10", "\\\\.\\COM10"},
        {"COM256", "\\\\.\\COM256"}, {"COM257", "COM257"},       {"COM0", "COM0"},
        {"COM05", "COM05"},          {"\\\\.\\COM3", "\\\\.\\COM3"}, {"C:\\x\\board", "C:\\x\\board"},
    };
    for (const auto& [pszName, pszDevice] : cases)
        EXPECT_EQ(pszDevice, PortDevicePath(pszName)) << pszName;
    EXPECT_EQ("", ByIdName("/dev", "\\\\.\\COM3"));
}

TEST(WinPortsTest, WindowsErrorsMapToTheCausesOfTheLinuxBuild)
{
    const std::pair<DWORD, int> cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},   {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_SHARING_VIOLATION, EBUSY},     {ERROR_BROKEN_PIPE, EPIPE},       {ERROR_NOT_READY, EIO},
        {ERROR_DEVICE_NOT_CONNECTED, EIO},    {ERROR_OPERATION_ABORTED, EIO},   {ERROR_GEN_FAILURE, EIO},
        {ERROR_DISK_FULL, ENOSPC},            {ERROR_NOT_SUPPORTED, ENOTTY},
    };
    for (const auto& [nError, nErrno] : cases)
        EXPECT_EQ(nErrno, ErrnoFromWin32(nError)) << nError;
    // The system's own sentence (Windows and Wine word it differently), no line end.
    const std::string strText = Win32ErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(strText.empty());
    EXPECT_EQ(std::string::npos, strText.find_first_of("\r\n"));
}

TEST(WinPortsTest, AFailedOpenIsToldInWindowsTerms)
{
    EXPECT_EQ(0u, DescribePortOpenFailure("\\\\.\\COM7", ENOENT, "").find("The port COM7 is not present on this computer"));
    EXPECT_EQ(0u, DescribePortOpenFailure("\\\\.\\COM7", EBUSY, "").find("The port COM7 is in use by another program"));
    const std::string strDenied = DescribePortOpenFailure("\\\\.\\COM7", EACCES, "");
    EXPECT_EQ(0u, strDenied.find("The port COM7 may not be opened (access denied)")) << strDenied;
    EXPECT_NE(std::string::npos, strDenied.find("administrator")) << strDenied;
    EXPECT_EQ("The device NUL is not a serial port", DescribePortOpenFailure("NUL", ENOTTY, ""));
}

TEST(WinPortsTest, AMissingPortAndADeviceThatIsNoPortAreRefused)
{
    CGuiThread gui;
    CWindow window(gui, [](unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
    struct SCase {
        const char16_t* pszName;
        long nError;
    };
    const SCase cases[] = {{u"COM250", ENOENT}, {u"NUL", ENOTTY}, {u"C:\\no\\such\\port", ENOENT}};
    for (const SCase& c : cases) {
        CSerialWnd serial;
        EXPECT_EQ(c.nError, serial.Open(c.pszName, &window)) << ToUtf8(c.pszName);
        EXPECT_FALSE(serial.IsOpen());
        EXPECT_EQ(EBADF, serial.WriteText("x"));
    }
}

}  // namespace
