/*
 * Keeps a queue of text lines in a file opened for appending, with lock, side and temporary files
 * named after it. Open has to come first: it takes the lock, counts the lines and cuts off a torn
 * tail. From then on m_llSize is the shared measure: Append cuts a failed write back to it, while
 * ReadFront and DropFront take it as the end of the data. A consumer calls ReadFront, delivers the
 * lines and hands the byte count it got to DropFront. TakeIn brings in lines from a second file
 * through the same Append.
 */
#include "RecordSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// No line has to fit in one chunk: ReadFront carries an unfinished line into the next read, and
// TakeIn gathers the whole text first.
constexpr std::size_t CHUNK = 64 * 1024;

// Works on the text alone: "/var/q" gives "/var", "q" gives "." and "/q" gives "/".
std::string ParentOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false errno
// holds the cause, and part of the data may already be in the file.
bool WriteAll(int nFd, const char* pData, std::size_t nSize)
{
    while (nSize > 0) {
        const ssize_t nWritten = write(nFd, pData, nSize);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nWritten;
        nSize -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// pread leaves the descriptor's own position alone, so the caller keeps the offset. The result may
// be shorter than asked; 0 is the end of the file.
ssize_t ReadAt(int nFd, char* pBuffer, std::size_t nSize, long long llOffset)
{
    for (;;) {
        const ssize_t nRead = pread(nFd, pBuffer, nSize, static_cast<off_t>(llOffset));
        if (nRead >= 0 || errno != EINTR)
            return nRead;
    }
}

// With O_APPEND each write lands at the current end, so after an ftruncate the next record needs
// no seek.
int OpenAppend(const std::string& strPath)
{
    // O_NONBLOCK: a FIFO in its place must not hold the open; it is refused after.
    return open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
}

}  // namespace

CRecordSpool::~CRecordSpool() { CloseAll(); }

// Copes with a half-opened spool, since each descriptor is checked by itself. close may change
// errno, so callers save it before coming here.
void CRecordSpool::CloseAll()
{
    if (m_nFd >= 0)
        close(m_nFd);
    if (m_nLockFd >= 0)
        close(m_nLockFd);  // lets go of the flock
    m_nFd = m_nLockFd = -1;
}

// Always returns false, so a failing branch can return its result directly. With nErrno 0 the
// system's reason in brackets is left out.
bool CRecordSpool::Named(const std::string& strWhat, int nErrno, std::string& strError) const
{
    strError = "the spool " + m_strPath + " " + strWhat + (nErrno ? std::string(" (") + std::strerror(nErrno) + ")" : "");
    return false;
}

// fsync on a file does not cover its name; a created or renamed entry is durable only once its
// directory is synced.
bool CRecordSpool::SyncDirectory(std::string& strError) const
{
    const int nDir = open(ParentOf(m_strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDir < 0)
        return Named("has no directory that can be synced", errno, strError);
    const bool bOk = fsync(nDir) == 0;
    const int nErrno = errno;
    close(nDir);
    return bOk || Named("cannot be made durable", nErrno, strError);
}

// The lock is taken before the spool is opened or repaired, so two processes cannot both cut its
// tail. Once the lock file is open, each failure goes through CloseAll, which gives the lock up
// again.
bool CRecordSpool::Open(const std::string& strPath, std::string& strError)
{
    CloseAll();
    m_strPath = strPath;
    m_llSize = m_llLines = m_llTornAtOpen = 0;
    struct stat st {};
    if (stat(ParentOf(strPath).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Named("cannot be created: its directory " + ParentOf(strPath) + " is missing", ENOENT, strError);
    // The lock has a file of its own because DropFront renames a new file over the spool; a flock
    // on the spool itself would stay with the replaced one.
    m_nLockFd = open((strPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (m_nLockFd < 0)
        return Named("cannot be locked: " + strPath + ".lock cannot be opened", errno, strError);
    if (flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0) {
        const int nErrno = errno;
        CloseAll();
        return nErrno == EWOULDBLOCK ? Named("is in use by another process", 0, strError)
                                     : Named("cannot be locked", nErrno, strError);
    }
    // Has to be asked before OpenAppend, whose O_CREAT would make the file exist.
    m_bNewName = access(strPath.c_str(), F_OK) != 0;
    m_nFd = OpenAppend(strPath);
    if (m_nFd < 0) {
        const int nErrno = errno;
        CloseAll();
        // A FIFO without a reader fails here with ENXIO, which is told as a wrong kind of file.
        return Named(nErrno == ENXIO ? "is not a regular file" : "cannot be opened for appending",
                     nErrno == ENXIO ? 0 : nErrno, strError);
    }
    // A FIFO with a reader, or a device, may open without error, so the type is checked on the
    // descriptor too.
    if (fstat(m_nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseAll();
        return Named("is not a regular file", 0, strError);
    }
    const int nReadFd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nReadFd < 0) {
        const int nErrno = errno;
        CloseAll();
        return Named("cannot be read", nErrno, strError);
    }
    // Count the lines; note where the last one ended.
    char szBuffer[CHUNK];
    // Example: "ab\ncd" gives one line, llLastEnd 3 and a final llOffset of 5, so the last two
    // bytes are torn.
    long long llOffset = 0, llLastEnd = 0;
    for (;;) {
        const ssize_t nRead = ReadAt(nReadFd, szBuffer, sizeof szBuffer, llOffset);
        if (nRead < 0) {
            const int nErrno = errno;
            close(nReadFd);
            CloseAll();
            return Named("cannot be read", nErrno, strError);
        }
        if (nRead == 0)
            break;
        for (ssize_t n = 0; n < nRead; ++n) {
            if (szBuffer[n] == '\n') {
                ++m_llLines;
                llLastEnd = llOffset + n + 1;
            }
        }
        llOffset += nRead;
    }
    m_llSize = llOffset;
    if (llLastEnd < m_llSize) {
        // A crash in the middle of a write: that record was never reported taken.
        std::string strTorn(static_cast<std::size_t>(m_llSize - llLastEnd), '\0');
        const ssize_t nRead = ReadAt(nReadFd, strTorn.data(), strTorn.size(), llLastEnd);
        close(nReadFd);
        // The tail is fsynced in the rejected file before the spool is cut; in the other order a
        // crash between the two would lose it. A crash after saving only sets the same tail aside
        // twice.
        if (nRead != static_cast<ssize_t>(strTorn.size()) || !SetAside(strTorn, strError) ||
            ftruncate(m_nFd, static_cast<off_t>(llLastEnd)) != 0 || fsync(m_nFd) != 0) {
            if (strError.empty())
                Named("cannot be repaired", errno, strError);
            CloseAll();
            return false;
        }
        m_llSize = llLastEnd;
        m_llTornAtOpen = 1;
        return true;
    }
    close(nReadFd);
    return true;
}

bool CRecordSpool::Append(const std::string& strLine, std::string& strError)
{
    return Append(std::vector<std::string>{strLine}, strError);
}

// Joins the lines into one buffer: {"a", "b"} becomes "a\nb\n". A line must not contain a line end
// itself, or m_llLines would no longer fit what ReadFront finds.
bool CRecordSpool::Append(const std::vector<std::string>& lines, std::string& strError)
{
    if (m_nFd < 0)
        return Named("is not open", 0, strError);
    std::string strRecord;
    for (const std::string& strLine : lines)
        strRecord += strLine + "\n";
    if (!WriteAll(m_nFd, strRecord.data(), strRecord.size())) {
        const int nErrno = errno;
        // m_llSize has not moved yet, so cutting to it removes the part that got in. errno was
        // saved first because ftruncate may change it.
        if (ftruncate(m_nFd, static_cast<off_t>(m_llSize)) != 0) {
            // Cannot take the half line back: the next open sets it aside.
        }
        return Named("cannot be written", nErrno, strError);
    }
    // After a failed fsync it is unknown what reached the disk, so the record is taken back as
    // well.
    if (fsync(m_nFd) != 0) {
        const int nErrno = errno;
        if (ftruncate(m_nFd, static_cast<off_t>(m_llSize)) != 0) {
            // As above.
        }
        return Named("cannot be synced to disk", nErrno, strError);
    }
    // A spool made or replaced since its last record: its name must be on disk with the record.
    if (m_bNewName) {
        if (!SyncDirectory(strError))
            return false;
        m_bNewName = false;
    }
    m_llSize += static_cast<long long>(strRecord.size());
    m_llLines += static_cast<long long>(lines.size());
    return true;
}

// Changes nothing in the spool: without a DropFront the next call gives the same lines. Example:
// "ab\ncde\n" with nMaxLines 1 gives "ab" and llBytes 3. An empty spool gives true and no lines.
bool CRecordSpool::ReadFront(std::size_t nMaxLines, std::vector<std::string>& lines, long long& llBytes,
                             std::string& strError)
{
    lines.clear();
    llBytes = 0;
    const int nReadFd = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nReadFd < 0)
        return Named("cannot be read", errno, strError);
    char szBuffer[CHUNK];
    std::string strLine;
    long long llOffset = 0;
    while (lines.size() < nMaxLines && llOffset < m_llSize) {
        const ssize_t nRead = ReadAt(nReadFd, szBuffer, sizeof szBuffer, llOffset);
        if (nRead <= 0) {
            // A read of 0 before m_llSize means the file is shorter than it should be; that sets
            // no errno, so EIO is reported.
            const int nErrno = nRead < 0 ? errno : EIO;
            close(nReadFd);
            return Named("cannot be read", nErrno, strError);
        }
        for (ssize_t n = 0; n < nRead && lines.size() < nMaxLines; ++n) {
            if (szBuffer[n] != '\n') {
                strLine += szBuffer[n];
                continue;
            }
            lines.push_back(std::move(strLine));
            // A moved-from string has no specified content, so it is cleared before it is filled
            // again.
            strLine.clear();
            // An offset from the start of the file, so it also holds for a line that began in an
            // earlier chunk.
            llBytes = llOffset + n + 1;
        }
        llOffset += nRead;
    }
    close(nReadFd);
    return true;
}

// llBytes must end on a line boundary, as ReadFront returns it. Example: with size 100, llBytes 30
// and nLines 2, bytes 30 to 99 are copied, m_llSize becomes 70 and m_llLines falls by 2.
bool CRecordSpool::DropFront(long long llBytes, long long nLines, std::string& strError)
{
    if (m_nFd < 0)
        return Named("is not open", 0, strError);
    // Letting go of delivered lines needs no fsync: lost in a crash, they are
    // only sent again, and stored once. What must hold is that no waiting line
    // is lost: the rest is on disk (fsynced) before it takes the spool's name.
    if (llBytes >= m_llSize) {
        if (ftruncate(m_nFd, 0) != 0)
            return Named("cannot be emptied", errno, strError);
        m_llSize = m_llLines = 0;
        return true;
    }
    const std::string strTmp = m_strPath + ".tmp";
    const int nIn = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    // O_TRUNC clears whatever an interrupted rewrite left under this name.
    const int nOut = open(strTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    bool bOk = nIn >= 0 && nOut >= 0;
    int nErrno = errno;
    char szBuffer[CHUNK];
    for (long long llOffset = llBytes; bOk && llOffset < m_llSize;) {
        const ssize_t nRead = ReadAt(nIn, szBuffer, sizeof szBuffer, llOffset);
        bOk = nRead > 0 && WriteAll(nOut, szBuffer, static_cast<std::size_t>(nRead));
        nErrno = nRead == 0 ? EIO : errno;
        llOffset += nRead > 0 ? nRead : 0;
    }
    if (bOk) {
        bOk = fsync(nOut) == 0;
        nErrno = errno;
    }
    if (nIn >= 0)
        close(nIn);
    if (nOut >= 0)
        close(nOut);
    if (bOk) {
        bOk = rename(strTmp.c_str(), m_strPath.c_str()) == 0;
        nErrno = errno;
    }
    // Up to here the old spool is untouched, so after a failure the size, the counts and the
    // descriptor still fit it.
    if (!bOk) {
        unlink(strTmp.c_str());
        return Named("cannot be rewritten", nErrno, strError);
    }
    // The old descriptor writes to the file that was replaced: take the new one.
    close(m_nFd);
    // If this fails m_nFd is -1, and Append, DropFront and TakeIn refuse until Open is called
    // again.
    m_nFd = OpenAppend(m_strPath);
    if (m_nFd < 0)
        return Named("cannot be opened again for appending", errno, strError);
    m_llSize -= llBytes;
    m_llLines -= nLines;
    // Makes the next Append sync the directory: if the old file came back under the name after a
    // crash, a record written to the new one would be gone.
    m_bNewName = true;
    return true;
}

// Needs only the spool's path, not an open spool, so Open can use it in the middle of a repair.
bool CRecordSpool::SetAside(const std::string& strLine, std::string& strError)
{
    const std::string strPath = m_strPath + ".rejected";
    const int nFd = OpenAppend(strPath);
    if (nFd < 0)
        return Named("cannot keep a rejected line in " + strPath, errno, strError);
    const std::string strRecord = strLine + "\n";
    const bool bOk = WriteAll(nFd, strRecord.data(), strRecord.size()) && fsync(nFd) == 0;
    const int nErrno = errno;
    close(nFd);
    return bOk || Named("cannot keep a rejected line in " + strPath, nErrno, strError);
}

// Once a step fails the later ones are skipped, so the incoming file is emptied only after its
// lines and its torn tail are fsynced elsewhere. If Append fails, the next call sets the same tail
// aside again.
bool CRecordSpool::TakeIn(long long& llTaken, std::string& strError)
{
    llTaken = 0;
    if (m_nFd < 0)
        return Named("is not open", 0, strError);
    const std::string strInPath = m_strPath + ".in";
    const int nIn = open(strInPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A missing file is the ordinary case and gives true with llTaken 0.
    if (nIn < 0)
        return errno == ENOENT || Named("cannot take in " + strInPath, errno, strError);
    struct stat st {};
    if (fstat(nIn, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || flock(nIn, LOCK_EX | LOCK_NB) != 0) {
        // Not a file of records, nothing in it, or a writer at work: another time.
        close(nIn);
        return true;
    }
    std::string strText;
    char szBuffer[CHUNK];
    bool bOk = true;
    for (long long llOffset = 0;;) {
        const ssize_t nRead = ReadAt(nIn, szBuffer, sizeof szBuffer, llOffset);
        if (nRead < 0) {
            bOk = Named("cannot take in " + strInPath, errno, strError);
            break;
        }
        if (nRead == 0)
            break;
        strText.append(szBuffer, static_cast<std::size_t>(nRead));
        llOffset += nRead;
    }
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd = strText.find('\n'); bOk && nEnd != std::string::npos; nEnd = strText.find('\n', nStart)) {
        // Empty lines are dropped and not counted: "a\n\nb\nc" gives "a" and "b", and leaves
        // nStart at 5, where the torn "c" begins.
        if (nEnd > nStart)
            lines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    // Under the lock nobody writes: a line without its end was torn by a writer that died.
    if (bOk && nStart < strText.size())
        bOk = SetAside(strText.substr(nStart), strError);
    if (bOk && !lines.empty())
        bOk = Append(lines, strError);
    if (bOk && (ftruncate(nIn, 0) != 0 || fsync(nIn) != 0))
        bOk = Named("cannot empty " + strInPath + " after taking it in", errno, strError);
    // Closing releases the flock, so writers that honour it wait until the file has been emptied.
    close(nIn);
    if (bOk)
        llTaken = static_cast<long long>(lines.size());
    return bOk;
}

// Goes up to the nearest directory that exists and makes the rest on the way back: with only "/a"
// there, "/a/b" is made before "/a/b/c".
bool MakeSpoolDirectory(const std::string& strDir, std::string& strError)
{
    struct stat st {};
    if (stat(strDir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        strError = "the spool's directory " + strDir + " is not a directory";
        return false;
    }
    const std::string strParent = ParentOf(strDir);
    // ParentOf gives "/" for "/" and "." for ".", so this comparison ends the recursion.
    if (strParent != strDir && !MakeSpoolDirectory(strParent, strError))
        return false;
    // EEXIST is accepted because another process may have made the directory since the stat.
    if (mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        strError = "the spool's directory " + strDir + " cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}
