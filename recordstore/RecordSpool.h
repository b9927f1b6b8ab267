// The station's spool: records on their way to the database, one JSON line
// each (the results file's form), in the order they were taken. A record is
// in the spool, fsynced, before anyone is told it was taken, and leaves it
// only after the database has committed it; so a crash, a power cut or a
// server that is away loses none, and one that arrives twice is stored once
// (the database's unique record id).
//
//   SPOOL           the records waiting
//   SPOOL.lock      held (flock) by the one store that owns the spool
//   SPOOL.rejected  lines that can never be stored (no record, or a line
//                   torn by a crash while it was written), kept for people
//   SPOOL.in        records other processes leave for the spool while they
//                   may not hold it (a board's own process whose station
//                   ended before it), appended as to a results file: whole
//                   lines, each under an exclusive flock on SPOOL.in and
//                   fsynced; the owner of the spool takes them in (TakeIn)
//
// Delivered lines leave by an atomic rewrite: the rest goes to SPOOL.tmp,
// is fsynced and renamed over SPOOL (or SPOOL is cut to nothing when all
// went). Their leaving is not itself synced: after a crash they may be back,
// and are sent again (and stored once). Blocking only on the local disk. Not guarded: one thread at a time
// (the store holds its own lock around every call).
#pragma once

#include <string>
#include <vector>

// The directory of a spool made where it is missing, with its parents (0700:
// records are the station's own). False with strError naming what failed.
bool MakeSpoolDirectory(const std::string& strDir, std::string& strError);

class CRecordSpool {
public:
    CRecordSpool() = default;
    virtual ~CRecordSpool();
    CRecordSpool(const CRecordSpool&) = delete;
    CRecordSpool& operator=(const CRecordSpool&) = delete;

    // Takes the lock (another process holding it is an error), opens or
    // creates the spool (0644), counts its lines and sets a torn last line
    // aside. False with strError naming the path and the reason.
    bool Open(const std::string& strPath, std::string& strError);

    // The line and its line end in one write, then fsync. A write that fails
    // part-way is cut off again, so the spool never keeps half a record.
    bool Append(const std::string& strLine, std::string& strError);
    // Several lines in one write and one fsync, all or none.
    bool Append(const std::vector<std::string>& lines, std::string& strError);

    // Up to nMaxLines lines from the front (without line ends) and the bytes
    // they take, line ends included.
    bool ReadFront(std::size_t nMaxLines, std::vector<std::string>& lines, long long& llBytes,
                   std::string& strError);
    // Removes the first llBytes (the nLines whole lines ReadFront gave).
    bool DropFront(long long llBytes, long long nLines, std::string& strError);

    // Keeps a line that can never be stored in SPOOL.rejected.
    bool SetAside(const std::string& strLine, std::string& strError);

    // Moves the records of SPOOL.in to the end of the spool (one write, one
    // fsync), then empties SPOOL.in, under its flock; a last line without
    // its line end (a writer that died) is set aside. Nothing when SPOOL.in
    // is missing, empty or locked at the moment (tried again later). After a
    // crash between the two steps a record may be in the spool twice: it is
    // stored once. llTaken: the records moved.
    bool TakeIn(long long& llTaken, std::string& strError);

    long long Lines() const { return m_llLines; }
    long long TornAtOpen() const { return m_llTornAtOpen; }
    const std::string& Path() const { return m_strPath; }

private:
    void CloseAll();
    bool Named(const std::string& strWhat, int nErrno, std::string& strError) const;
    bool SyncDirectory(std::string& strError) const;

    std::string m_strPath;
    int m_nFd = -1;
    int m_nLockFd = -1;
    long long m_llSize = 0;
    long long m_llLines = 0;
    long long m_llTornAtOpen = 0;
    bool m_bNewName = false;  // created or renamed into place: the directory needs a sync
};
