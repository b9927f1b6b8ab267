// Reads an Intel HEX image as plain text, one line at a time, for a download.
// The reader does not interpret the records.
//
// Lines are read in pieces of at most 254 characters (a 256-byte buffer, a line
// read limited to 255), each piece keeping its line end. A CR directly before
// the LF is dropped, as a text-mode stream does, so every record reaches the
// board LF-ended whichever line ends the file has; any other CR stays. A last
// line without a line end is delivered with an LF added and result 1; the read
// after it gives 0. A piece is a C string: text after a zero byte is cut, and
// a piece that starts with one leaves ReadLine's argument unchanged and is not
// counted.
//
// Paths are 8-bit (UTF-8) and zero-terminated; a path longer than 511 bytes is
// refused as a missing file would be. Only regular files are read: a
// directory, a device (/dev/zero), a FIFO or a socket is refused, so that no
// read can block or go on for ever. The file is opened without blocking (a
// FIFO without a writer would hold open() for ever), close-on-exec. LastError
// tells why the last Open, CountLines or ReadLine failed. All calls run on the
// state machine's thread; the reader holds no lock. CountLines gives up, with
// ECANCELED, once the cancel flag (SetCancel) is raised.
//
// A file written to while it is open (its size or modification time moves)
// may have been read part old, part new: WasChanged tells, for the
// file opened last, checked at Close or, while still open, now. A file
// replaced by another or deleted meanwhile is read whole as it was.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "Text.h"

// LastError's value for a path that is no regular file.
constexpr int HEX_ERR_NOT_REGULAR = -1;

class CHexFile {
public:
    CHexFile();
    virtual ~CHexFile();  // closes a file still open

    CHexFile(const CHexFile&) = delete;
    CHexFile& operator=(const CHexFile&) = delete;

    int Open(const char* path);        // 1 opened, 0 not; closes an earlier stream first
    int ReadLine(WString& line);       // 1 a line was delivered, 0 at the end or on error (line unchanged)
    void Close();
    int CountLines(const char* path);  // lines ReadLine would deliver; 0 when it cannot be opened
    // The lines ReadLine will deliver from the open file, counted on its own
    // stream, which then starts again from the beginning: the count is of the
    // very file that is sent, whatever the path names meanwhile. -1 when no
    // file is open or the count failed (LastError says why).
    int CountOpenLines();

    bool IsOpen() const { return m_pFile != nullptr; }
    bool WasChanged() const;
    // True when the open file has nothing left to deliver (or none is open).
    bool AtEnd();
    // The errno of the last failed Open, CountLines or ReadLine (0: none;
    // HEX_ERR_NOT_REGULAR: not a regular file).
    int LastError() const { return m_nLastError; }
    // The piece the last ReadLine delivered held a zero byte, so the line
    // came short of what the file holds.
    bool LastPieceHadZero() const { return m_bPieceHadZero; }
    void SetCancel(const std::atomic<bool>* pCancel) { m_pCancel = pCancel; }

private:
    bool ChangedSinceOpen() const;
    int CountPieces(std::FILE* pFile);  // -1 on a read error or when cancelled

    std::FILE* m_pFile;
    struct stat m_stOpened;   // as the file was when opened
    bool m_bChanged;          // found changed at Close
    int m_nLastError = 0;
    bool m_bPieceHadZero = false;
    const std::atomic<bool>* m_pCancel = nullptr;
};
