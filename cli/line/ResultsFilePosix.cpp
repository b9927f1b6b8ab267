#include "ResultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

std::string Named(const std::string& strPath, const std::string& strWhat, int nErrno)
{
    return "the results file " + strPath + " " + strWhat + " (" + std::strerror(nErrno) + ")";
}

std::string ParentOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// An open descriptor for appending, or -1 with strError set. bCreated: the
// file did not exist before, so its directory entry needs an fsync too.
int OpenForAppending(const std::string& strPath, bool& bCreated, std::string& strError)
{
    // O_NONBLOCK: a FIFO without a reader would block the open for ever; it is refused below.
    // Read as well, for the end of the last line; a file that may only be written is appended to blind.
    int nFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bCreated = false;
    int nFd = open(strPath.c_str(), nFlags);
    if (nFd < 0 && errno == EACCES) {
        nFlags = (nFlags & ~O_RDWR) | O_WRONLY;
        nFd = open(strPath.c_str(), nFlags);
    }
    if (nFd < 0 && errno == ENOENT) {
        nFd = open(strPath.c_str(), nFlags | O_CREAT | O_EXCL, 0644);
        bCreated = nFd >= 0;
        if (nFd < 0 && errno == EEXIST)  // another writer created it meanwhile
            nFd = open(strPath.c_str(), nFlags);
    }
    if (nFd < 0) {
        const int nErrno = errno;
        struct stat st {};
        if (nErrno == ENOENT && stat(ParentOf(strPath).c_str(), &st) != 0)
            strError = Named(strPath, "cannot be created: its directory " + ParentOf(strPath) + " is missing", nErrno);
        else if (nErrno == ENXIO && stat(strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            strError = "the results file " + strPath + " is not a regular file";  // a FIFO without reader
        else
            strError = Named(strPath, "cannot be opened for appending", nErrno);
        return -1;
    }
    struct stat st {};
    if (fstat(nFd, &st) != 0) {
        strError = Named(strPath, "cannot be examined", errno);
        close(nFd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = "the results file " + strPath + " is not a regular file";
        close(nFd);
        return -1;
    }
    return nFd;
}

bool LockBounded(int nFd)
{
    const auto tpEnd = std::chrono::steady_clock::now() + RESULTS_LOCK_WAIT;
    for (;;) {
        if (flock(nFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= tpEnd) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

bool WriteWhole(int nFd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the file's last byte (before nEnd) is no line end: a torn last line.
bool EndsWithinALine(int nFd, off_t nEnd)
{
    if (nEnd <= 0)
        return false;
    char c = '\n';
    ssize_t n = 0;
    do
        n = pread(nFd, &c, 1, nEnd - 1);
    while (n < 0 && errno == EINTR);
    return n == 1 && c != '\n';
}

// Whether a whole line from nFrom on (under the lock) holds strKey.
bool HoldsKey(int nFd, off_t nFrom, off_t nEnd, const std::string& strKey)
{
    constexpr std::size_t CHUNK = 64 * 1024;
    std::string strLine;
    char buffer[CHUNK];
    for (off_t nAt = nFrom; nAt < nEnd;) {
        const ssize_t n = pread(nFd, buffer, std::min<off_t>(CHUNK, nEnd - nAt), nAt);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nAt += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                strLine += buffer[i];
                continue;
            }
            if (strLine.find(strKey) != std::string::npos)
                return true;
            strLine.clear();
        }
    }
    return false;  // a last line without its end is torn: no record
}

void SyncDirectory(const std::string& strPath)
{
    const int nDir = open(ParentOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDir >= 0) {
        fsync(nDir);
        close(nDir);
    }
}

}  // namespace

bool CheckResultsFile(const std::string& strPath, std::string& strError)
{
    if (strPath.empty()) {
        strError = "the results file has no name";
        return false;
    }
    bool bCreated = false;
    const int nFd = OpenForAppending(strPath, bCreated, strError);
    if (nFd < 0)
        return false;
    close(nFd);
    if (bCreated)
        SyncDirectory(strPath);
    return true;
}

namespace {

// The append of both calls; pOnce: the id to look for first, from where.
struct SOnce {
    std::string strKey;
    SResultsMark mark;
    bool bThere = false;
};

// The record appended at nStart, the file's end, under its lock.
bool WriteAt(int nFd, off_t nStart, const std::string& strPath, const std::string& strLine, std::string& strError)
{
    // A torn line of another writer keeps its own line, so that no record is glued to it.
    const std::string strText = (EndsWithinALine(nFd, nStart) ? "\n" : "") + strLine + "\n";
    if (!WriteWhole(nFd, strText)) {
        const int nErrno = errno;
        if (nStart >= 0 && ftruncate(nFd, nStart) == 0)
            fsync(nFd);
        strError = Named(strPath, "could not be written", nErrno);
        return false;
    }
    if (fsync(nFd) != 0) {
        strError = Named(strPath, "could not be synced to disk", errno);
        return false;
    }
    return true;
}

// Whether the record with pOnce's key is already after its mark.
bool AlreadyThere(int nFd, off_t nEnd, const SOnce& once)
{
    struct stat st {};
    const bool bSame = fstat(nFd, &st) == 0 && st.st_dev == once.mark.nDevice && st.st_ino == once.mark.nInode &&
                       nEnd >= once.mark.nSize;
    return HoldsKey(nFd, bSame ? once.mark.nSize : 0, nEnd, once.strKey);
}

bool Append(const std::string& strPath, const std::string& strLine, SOnce* pOnce, std::string& strError)
{
    if (strLine.find('\n') != std::string::npos) {
        strError = "a record for the results file " + strPath + " holds a line end";
        return false;
    }
    bool bCreated = false;
    const int nFd = OpenForAppending(strPath, bCreated, strError);
    if (nFd < 0)
        return false;
    bool bDone = false;
    if (!LockBounded(nFd)) {
        strError = Named(strPath, "stayed locked by another writer for " +
                                      std::to_string(RESULTS_LOCK_WAIT.count()) + " s",
                         errno);
    } else {
        // Under the lock nobody else appends: where the file ends now is where this record begins.
        const off_t nStart = lseek(nFd, 0, SEEK_END);
        if (pOnce)
            pOnce->bThere = AlreadyThere(nFd, nStart, *pOnce);
        bDone = (pOnce && pOnce->bThere) || WriteAt(nFd, nStart, strPath, strLine, strError);
    }
    close(nFd);  // releases the lock
    if (bDone && bCreated)
        SyncDirectory(strPath);
    return bDone;
}

}  // namespace

bool AppendResultsRecord(const std::string& strPath, const std::string& strLine, std::string& strError)
{
    return Append(strPath, strLine, nullptr, strError);
}

SResultsMark MarkResultsFile(const std::string& strPath)
{
    SResultsMark mark;
    struct stat st {};
    if (stat(strPath.c_str(), &st) == 0) {
        mark.nDevice = st.st_dev;
        mark.nInode = st.st_ino;
        mark.nSize = st.st_size;
    }
    return mark;
}

bool AppendResultsRecordOnce(const std::string& strPath, const std::string& strLine, const std::string& strId,
                             const SResultsMark& mark, bool& bThere, std::string& strError)
{
    SOnce once;
    once.strKey = "\"id\":\"" + strId + "\"";
    once.mark = mark;
    const bool bDone = Append(strPath, strLine, &once, strError);
    bThere = once.bThere;
    return bDone;
}

bool CheckResultsRoom(const std::string& strPath, unsigned long long ullBytes, std::string& strError)
{
    struct stat st {};
    const bool bExists = stat(strPath.c_str(), &st) == 0;
    struct statvfs vfs {};
    // A file moved away is made anew in its directory: that is where the room must be.
    if (statvfs(bExists ? strPath.c_str() : ParentOf(strPath).c_str(), &vfs) != 0) {
        strError = Named(strPath, "cannot be examined", errno);
        return false;
    }
    if (vfs.f_blocks > 0 && vfs.f_frsize > 0) {
        // Root may use the blocks a file system keeps back from others.
        const unsigned long long ullFree =
            static_cast<unsigned long long>(geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize;
        // Each block begun is taken whole; one more for the file's own bookkeeping.
        const unsigned long long ullNeeded = (ullBytes / vfs.f_frsize + 2) * vfs.f_frsize;
        if (ullFree < ullNeeded) {
            strError = "the results file " + strPath + " has no room for the records: " +
                       std::to_string(ullFree / 1024) + " KB free on its file system, " +
                       std::to_string(ullNeeded / 1024) + " KB needed";
            return false;
        }
    }
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const unsigned long long ullSize = bExists ? static_cast<unsigned long long>(st.st_size) : 0;
        if (ullSize + ullBytes > limit.rlim_cur) {
            strError = "the results file " + strPath + " has no room for the records: it may grow to " +
                       std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
                       " bytes (the file size limit), it has " + std::to_string(ullSize) + ", " +
                       std::to_string(ullBytes) + " more needed";
            return false;
        }
    }
    return true;
}
