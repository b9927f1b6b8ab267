// Files on Windows as the HEX reader and the check see them: devices and
// pipes are refused by their open handle (whatever their names look like),
// a file is read in binary (a Ctrl-Z is a byte like any other), and a path
// with any letters in it opens.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "CheckedFile.h"
#include "FileOpen.h"
#include "HexFile.h"
#include "PathResolve.h"
#include "WinText.h"

namespace {

// A folder of its own under the system's temporary folder, removed at the end.
class WinFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t szTemp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, szTemp);
        m_strDir = Utf8FromWide(szTemp) + "qv-files-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(WideFromUtf8(m_strDir).c_str(), nullptr);
    }
    void TearDown() override
    {
        for (const std::string& strFile : m_files)
            DeleteFileW(WideFromUtf8(strFile).c_str());
        RemoveDirectoryW(WideFromUtf8(m_strDir + "\\sub").c_str());
        RemoveDirectoryW(WideFromUtf8(m_strDir).c_str());
    }
    std::string Write(const std::string& strName, const std::string& strBytes)
    {
        const std::string strPath = m_strDir + "\\" + strName;
        const HANDLE hFile = CreateFileW(WideFromUtf8(strPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, hFile) << strPath;
        DWORD nWritten = 0;
        WriteFile(hFile, strBytes.data(), static_cast<DWORD>(strBytes.size()), &nWritten, nullptr);
        CloseHandle(hFile);
        m_files.push_back(strPath);
        return strPath;
    }

    std::string m_strDir;
    std::vector<std::string> m_files;
};

EFileKind KindOf(const std::string& strPath, int& nErrno)
{
    nErrno = 0;
    const int nFd = OpenForReading(strPath);
    if (nFd < 0) {
        nErrno = errno;
        return EFileKind::OTHER;
    }
    EFileKind eKind = EFileKind::OTHER;
    EXPECT_TRUE(KindOfOpenFile(nFd, eKind)) << strPath;
    _close(nFd);
    return eKind;
}

TEST_F(WinFilesTest, DevicesAndPipesAreNoFilesWhateverTheirNames)
{
    const HANDLE hPipe = CreateNamedPipeW(L"\\\\.\\pipe\\qv-files-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512,
                                          512, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hPipe);
    struct SCase {
        std::string strPath;
        EFileKind eKind;
    };
    const SCase cases[] = {
        {"NUL", EFileKind::CHARACTER},
        {"\\\\.\\NUL", EFileKind::CHARACTER},
        {m_strDir + "\\nul.hex", EFileKind::CHARACTER},  // a device name with an extension is still the device
        {"\\\\.\\pipe\\qv-files-test", EFileKind::FIFO},
        {Write("plain.hex", ":00000001FF\r\n"), EFileKind::REGULAR},
    };
    for (const SCase& c : cases) {
        int nErrno = 0;
        EXPECT_EQ(c.eKind, KindOf(c.strPath, nErrno)) << c.strPath << " errno " << nErrno;
    }
    CloseHandle(hPipe);
}

TEST_F(WinFilesTest, TheCheckRefusesADeviceAndADirectoryAsTheLinuxBuildDoes)
{
    CreateDirectoryW(WideFromUtf8(m_strDir + "\\sub").c_str(), nullptr);
    struct SCase {
        std::string strPath;
        std::string strProblem;
    };
    const SCase cases[] = {
        {"NUL", "is a character device, not a regular file: only a regular file is downloaded"},
        {"\\\\.\\NUL", "is a character device, not a regular file: only a regular file is downloaded"},
        {m_strDir + "\\sub", "cannot be read (Is a directory)"},
        {m_strDir + "\\missing.hex", "cannot be read (No such file or directory)"},
    };
    for (const SCase& c : cases) {
        CCheckedFile file;
        CHexRecordCheck check;
        std::string strProblem;
        EXPECT_EQ(ECheckResult::UNREADABLE, file.Open(c.strPath, check, strProblem)) << c.strPath;
        EXPECT_EQ(c.strProblem, strProblem) << c.strPath;
    }
}

TEST_F(WinFilesTest, AFileIsReadWholeInBinaryUnderAnyName)
{
    // A Ctrl-Z and CR LF line ends, under a name that the ANSI code page cannot hold.
    const std::string strText = ":00000001FF\r\n:02\x1a" "0000\r\nEND\r\n";
    const std::string strPath = Write("Gr\xc3\xbc\xc3\x9f" "e-\xe2\x9c\x93.hex", strText);
    CHexFile file;
    ASSERT_EQ(1, file.Open(strPath.c_str())) << file.LastError();
    std::string strRead;
    WString strLine;
    while (file.ReadLine(strLine) == 1) {
        for (char16_t c : strLine)
            strRead += static_cast<char>(c);
        strLine.clear();
    }
    // The reader drops the CR before an LF on every system; the Ctrl-Z stays.
    EXPECT_EQ(":00000001FF\n:02\x1a" "0000\nEND\n", strRead);
    EXPECT_EQ(3, CHexFile().CountLines(strPath.c_str()));

    CCheckedFile checked;
    CHexRecordCheck check;
    std::string strProblem;
    EXPECT_EQ(ECheckResult::CHECKED, checked.Open(strPath, check, strProblem)) << strProblem;
    EXPECT_EQ(strPath, checked.EnginePath()) << "Windows has no name of the open file: the engine gets the path";
    EXPECT_EQ(static_cast<long long>(strText.size()), checked.Size());
}

TEST_F(WinFilesTest, PathsResolveToTheFileAndPortsToTheirDevice)
{
    const std::string strPath = Write("resolve.hex", "x");
    int nErrno = -1;
    const std::string strResolved = ResolvedPath(m_strDir + "\\sub\\..\\resolve.hex", &nErrno);
    EXPECT_EQ(0, nErrno);
    EXPECT_EQ(0, _wcsicmp(WideFromUtf8(strPath).c_str(), WideFromUtf8(strResolved).c_str())) << strResolved;
    EXPECT_EQ("\\\\.\\COM7", ResolvedPath("com7"));
    EXPECT_EQ("\\\\.\\COM256", ResolvedPath("\\\\.\\COM256"));
    EXPECT_EQ("", ResolvedPath(m_strDir + "\\missing", &nErrno));
    EXPECT_EQ(ENOENT, nErrno);
}

}  // namespace
