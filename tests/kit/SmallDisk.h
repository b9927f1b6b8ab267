// For tests of what a program does when its files cannot grow: a small file
// system of its own (a full disk), and a file size limit. No test framework
// in it: the soak uses it too. Main thread; the programs started while an
// object lives see its mount or its limit.
#pragma once

#include <cstddef>
#include <string>

// A file system of nBytes of its own (tmpfs) mounted on a directory, for a
// full disk; unmounted with the object. Mounted in a mount namespace of this
// process's own, so that nothing of it outlives the test and no other
// process sees it; the programs the test starts afterwards do. Mounted()
// false where the test may not mount (no privilege): the caller then tests
// another way or skips.
class CSmallDisk {
public:
    CSmallDisk(const std::string& strDir, std::size_t nBytes);
    virtual ~CSmallDisk();
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;
    bool Mounted() const { return m_bMounted; }
    const std::string& Why() const { return m_strWhy; }
    // Fills it with the file strName until nothing more fits but nLeft bytes (or less).
    bool Fill(const std::string& strName, std::size_t nLeft = 0) const;

private:
    std::string m_strDir;
    bool m_bMounted = false;
    std::string m_strWhy;
};

// RLIMIT_FSIZE of this process (and the programs it starts meanwhile) at
// nBytes for the object's life; SIGXFSZ ignored meanwhile, so that a write
// beyond fails instead of ending the process.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(unsigned long long nBytes);
    virtual ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    unsigned long long m_nSavedCur = 0;
    bool m_bSet = false;
    void (*m_pfnSavedXfsz)(int) = nullptr;
};
