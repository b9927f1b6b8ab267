#include "CheckedFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileOpen.h"
#include "HexFile.h"
#include "Text.h"

CCheckedFile::~CCheckedFile()
{
    if (m_nFd >= 0)
        close(m_nFd);
}

ECheckResult CCheckedFile::Open(const std::string& strFile, CHexRecordCheck& check, std::string& strProblem,
                                const std::function<bool()>& interrupted)
{
    // The name as it is, whatever its bytes: the engine is given the open file, not the name.
    m_nFd = OpenForReading(strFile);
    if (m_nFd < 0) {
        strProblem = std::string("cannot be read (") + std::strerror(errno) + ")";
        return ECheckResult::UNREADABLE;
    }
    EFileKind eKind = EFileKind::OTHER;
    if (!KindOfOpenFile(m_nFd, eKind)) {
        strProblem = std::string("cannot be read (") + std::strerror(errno) + ")";
        return ECheckResult::UNREADABLE;
    }
    if (eKind != EFileKind::REGULAR) {
        strProblem = std::string("is ") + FileKindText(eKind) + ", not a regular file: only a regular file is downloaded";
        return ECheckResult::UNREADABLE;
    }

    CHexFile file;
    m_strEnginePath = NameOfOpenFile(m_nFd);
    if (m_strEnginePath.empty() || !file.Open(m_strEnginePath.c_str())) {
        // Without /proc the path itself; it named a regular file a moment ago.
        // The engine takes it as text of at most 511 bytes: a name it would cut or change is refused.
        char szPath[NARROW_BUFFER_SIZE];
        if (!ToUtf8PathBuffer(FromUtf8(strFile), szPath) || strFile != szPath) {
            strProblem = "path cannot be given to the engine without /proc (longer than 511 bytes, or not UTF-8)";
            return ECheckResult::UNREADABLE;
        }
        m_strEnginePath = szPath;
        if (!file.Open(szPath)) {
            strProblem = std::string("cannot be read (") + std::strerror(errno) + ")";
            return ECheckResult::UNREADABLE;
        }
    }
    WString strLine;
    for (;;) {
        if (interrupted && interrupted())
            return ECheckResult::INTERRUPTED;
        strLine.clear();
        if (!file.ReadLine(strLine))
            break;
        check.AddPiece(ToLatin1Bytes(strLine));
    }
    if (file.LastError() != 0 || file.FileDigest().empty()) {
        strProblem = std::string("cannot be read (") + std::strerror(file.LastError() > 0 ? file.LastError() : EIO) + ")";
        return ECheckResult::UNREADABLE;
    }
    m_strSha256 = file.FileDigest();
    m_llSize = file.FileBytes();
    file.Close();
    check.Finish();
    return ECheckResult::CHECKED;
}
