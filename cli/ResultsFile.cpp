/*
 * Appends records to a file that several processes may share. Each call opens the file afresh and
 * closes it again, so nothing is held between calls. An append takes the lock, writes the record
 * with its line end, syncs it and only then reports success. The helpers that lock and write leave
 * their reason in errno, which callers must use or save before another system call.
 */
#include "ResultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

std::string Named(const std::string& strPath, const std::string& strWhat, int nErrno)
{
    return "the results file " + strPath + " " + strWhat + " (" + std::strerror(nErrno) + ")";
}

// "r.json" gives ".", "/r.json" gives "/" and "logs/r.json" gives "logs".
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
    const int nFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bCreated = false;
    int nFd = open(strPath.c_str(), nFlags);
    if (nFd < 0 && errno == ENOENT) {
        // O_EXCL makes the creation succeed for one writer only, so bCreated is true just for the
        // one that really made the file.
        nFd = open(strPath.c_str(), nFlags | O_CREAT | O_EXCL, 0644);
        bCreated = nFd >= 0;
        if (nFd < 0 && errno == EEXIST)  // another writer created it meanwhile
            nFd = open(strPath.c_str(), nFlags);
    }
    if (nFd < 0) {
        // Saved because the stat calls below can overwrite errno.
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
    // Asks the open descriptor, not the path, so the answer concerns the very file that will be
    // written.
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

// flock has no time limit of its own, hence repeated tries that do not block. The lock is advisory
// and holds back only writers that take it too.
bool LockBounded(int nFd)
{
    const auto tpEnd = std::chrono::steady_clock::now() + RESULTS_LOCK_WAIT;
    for (;;) {
        if (flock(nFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= tpEnd) {
            // Set again because the last try may have been interrupted and left EINTR.
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

// A write may take only part: if 60 of 100 bytes go out, the next starts at offset 60 with 40
// left.
bool WriteWhole(int nFd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so the caller would otherwise report a stale
            // one.
            if (n == 0)
                errno = EIO;
            return false;
        }
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file's name can be lost in a crash until its directory is synced. Failure here is not
// reported.
void SyncDirectory(const std::string& strPath)
{
    const int nDir = open(ParentOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDir >= 0) {
        fsync(nDir);
        close(nDir);
    }
}

}  // namespace

// Creates a missing file and leaves it there, empty; it takes no lock.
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

bool AppendResultsRecord(const std::string& strPath, const std::string& strLine, std::string& strError)
{
    // Refused before the file is opened, since an inner line end would split one record into two
    // lines.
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
        if (!WriteWhole(nFd, strLine + "\n")) {
            const int nErrno = errno;
            // Removes a partly written record: if a file of 500 bytes took 30 of 80 new ones, it
            // is cut back to 500, so the next record does not continue a torn line.
            if (nStart >= 0 && ftruncate(nFd, nStart) == 0)
                fsync(nFd);
            strError = Named(strPath, "could not be written", nErrno);
        } else if (fsync(nFd) != 0) {
            strError = Named(strPath, "could not be synced to disk", errno);
        } else {
            bDone = true;
        }
    }
    close(nFd);  // releases the lock
    if (bDone && bCreated)
        SyncDirectory(strPath);
    return bDone;
}
