// A HEX file opened once, checked record by record as the download will read
// it, and kept open for the download, so that the board gets the very file
// that was checked.
//
// Open opens the path without blocking (a FIFO without a writer, a device, a
// file system that hangs must not hold the tool) and takes only a regular
// file: anything else has no end the check could rely on, or would be read
// empty by the download after the check. The records are read through the
// download's own reader (CHexFile) on this same file. The reading asks the
// caller's interrupt test after every piece. The engine is then given
// EnginePath(), a name of this open file, and not the path again, which may by
// then name another, with Sha256(), the digest of the text that was checked:
// the engine sends the file only while it reads as it was checked
// (CProgrammer::ExpectFileDigest).
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "HexRecordCheck.h"

enum class ECheckResult { CHECKED, UNREADABLE, INTERRUPTED };

class CCheckedFile {
public:
    CCheckedFile() = default;
    virtual ~CCheckedFile();  // closes

    CCheckedFile(const CCheckedFile&) = delete;
    CCheckedFile& operator=(const CCheckedFile&) = delete;

    // UNREADABLE: strProblem says why, to follow "the file ". INTERRUPTED
    // once interrupted() holds (none given: the file is read to its end).
    ECheckResult Open(const std::string& strFile, CHexRecordCheck& check, std::string& strProblem,
                      const std::function<bool()>& interrupted = {});
    // "/proc/self/fd/N" while open; the path itself where /proc is missing.
    const std::string& EnginePath() const { return m_strEnginePath; }
    // The SHA-256 (lowercase hex) and the size of the text that was checked.
    const std::string& Sha256() const { return m_strSha256; }
    long long Size() const { return m_llSize; }

private:
    int m_nFd = -1;
    std::string m_strEnginePath;
    std::string m_strSha256;
    long long m_llSize = -1;
};
