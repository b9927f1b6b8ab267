// The results file: one board record a line (BoardRecord.h), appended by any
// number of threads and processes of this machine at once.
//
// Every record is appended whole under an exclusive flock(2) on the file, in
// one write, and fsynced before the lock goes, so lines never interleave or
// tear, whatever their length (PIPE_BUF does not limit it), and a record that
// was reported written survives a power cut. The file is opened afresh for
// every record, so one moved away (log rotation) is followed by a new one.
// The lock is waited for at most RESULTS_LOCK_WAIT. Both calls block only
// for that and for the disk; any thread.
//
// On failure strError is one line naming the path and the reason, with the
// system's text for errno: "the results file /srv/x.jsonl cannot be opened
// for appending (Permission denied)".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

constexpr auto RESULTS_LOCK_WAIT = std::chrono::seconds(5);

// Checks at start that the file can be opened for appending (created 0644
// when missing) and is a regular file.
bool CheckResultsFile(const std::string& strPath, std::string& strError);

// Appends strLine and a line end. strLine must hold no line end of its own.
// A file whose last line has no line end (another program's torn write, a
// crash) gets one first, so that the record stands on a line of its own. A
// write that fails part-way is cut off again, so the file never keeps half a
// record.
bool AppendResultsRecord(const std::string& strPath, const std::string& strLine, std::string& strError);

// Where the file stood when a board began: its identity and size. A record
// of that board can only be after it (the file only grows, unless it was
// replaced or cut, when all of it is looked at).
struct SResultsMark {
    dev_t nDevice = 0;
    ino_t nInode = 0;
    off_t nSize = 0;
};
SResultsMark MarkResultsFile(const std::string& strPath);

// As AppendResultsRecord, unless a whole line after mark already holds the
// record id strId ("id":"ID"): then nothing is written, bThere is set and
// the call succeeds. Looked for and appended under the one lock, so that of
// two writers of the same record (a board's process and its parent) only
// the first writes it.
bool AppendResultsRecordOnce(const std::string& strPath, const std::string& strLine, const std::string& strId,
                             const SResultsMark& mark, bool& bThere, std::string& strError);

// Whether the file can still grow by ullBytes: room on its file system (the
// blocks left to this user; a file system that tells no figures is taken at
// its word) and under the process's file size limit (RLIMIT_FSIZE). False,
// with strError naming the path and the figures, when it cannot. Looks, never
// writes; blocks only for the file system's answer.
bool CheckResultsRoom(const std::string& strPath, unsigned long long ullBytes, std::string& strError);
