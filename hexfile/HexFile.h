// Reads an Intel HEX image as plain text, one line at a time, for a download.
// The reader does not interpret the records.
//
// Lines are read in pieces of at most 254 characters (a 256-byte buffer, a line
// read limited to 255), each piece keeping its line end: the longest line that
// arrives whole is 253 characters and its line end. A CR directly before the
// LF is dropped, as a text-mode stream does, so every record reaches the board
// LF-ended whichever line ends the file has; any other CR stays. A last line
// without a line end is delivered with an LF added (when it fits the piece)
// and result 1; the read after it gives 0. A piece is a C string: text after a
// zero byte is cut, and a piece that starts with one leaves ReadLine's
// argument unchanged and is not counted.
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
// The file is read in blocks of DIGEST_BLOCK_BYTES. The first reading after
// Open keeps the SHA-256 of every block (and of the whole file, FileDigest);
// CountOpenLines makes that first reading and starts again from the
// beginning, and every block read after it must be what it was: its digest is
// compared before any line of it is delivered. A block that differs, or is
// missing (the file was truncated), ends the reading with HEX_ERR_CHANGED, so
// no line made of part old, part new text is ever delivered; bytes beyond the
// first reading's end (the file grew) are not read. A file replaced by another
// or deleted meanwhile is read as it was. Memory: one block and 32 bytes a
// block of the file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Sha256.h"
#include "Text.h"

// LastError's value for a path that is no regular file.
constexpr int HEX_ERR_NOT_REGULAR = -1;
// LastError's value when the file no longer holds what its first reading found.
constexpr int HEX_ERR_CHANGED = -2;

class CHexFile {
public:
    static constexpr std::size_t DIGEST_BLOCK_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_PIECE = 254;  // the most one line read delivers

    CHexFile();
    virtual ~CHexFile();  // closes a file still open

    CHexFile(const CHexFile&) = delete;
    CHexFile& operator=(const CHexFile&) = delete;

    int Open(const char* path);        // 1 opened, 0 not; closes an earlier file first
    int ReadLine(WString& line);       // 1 a line was delivered, 0 at the end or on error (line unchanged)
    void Close();
    int CountLines(const char* path);  // lines ReadLine would deliver; 0 when it cannot be opened
    // The lines ReadLine will deliver from the open file, counted as its first
    // reading, which then starts again from the beginning: the count is of the
    // very file that is sent, whatever the path names meanwhile, and what is
    // sent is what was counted. onPiece, when given, sees every piece as read
    // (zero bytes included). -1 when no file is open or the count failed
    // (LastError says why).
    int CountOpenLines(const std::function<void(std::string_view)>& onPiece = {});

    bool IsOpen() const { return m_nFd >= 0; }
    // A block read after the first reading differed from it (or was missing):
    // the file opened last was written to while it was read.
    bool WasChanged() const { return m_bChanged; }
    // True when the open file has nothing left to deliver (or none is open).
    bool AtEnd();
    // The errno of the last failed Open, CountLines or ReadLine (0: none;
    // HEX_ERR_NOT_REGULAR: not a regular file; HEX_ERR_CHANGED: see above).
    int LastError() const { return m_nLastError; }
    // The piece the last ReadLine delivered held a zero byte, so the line
    // came short of what the file holds.
    bool LastPieceHadZero() const { return m_bPieceHadZero; }
    void SetCancel(const std::atomic<bool>* pCancel) { m_pCancel = pCancel; }

    // The SHA-256 (lowercase hex) and the size of the file as its first reading
    // found it; "" and -1 until that reading has reached the end.
    const std::string& FileDigest() const { return m_strDigest; }
    long long FileBytes() const { return m_strDigest.empty() ? -1 : static_cast<long long>(m_nBytes); }

private:
    enum class EByte : int { END = -1, FAILED = -2 };
    enum class EPiece { NONE, PIECE, FAILED };

    int CountPieces(const std::function<void(std::string_view)>& onPiece);  // -1 on a failure or when cancelled
    EPiece ReadPiece(char* pBuffer, std::size_t& nLength);
    int NextByte(bool bTake);          // the next byte (0..255), or an EByte
    bool LoadBlock();                  // false at the end or on a failure (m_bFailed)
    bool Rewind();
    void StartFirstReading();

    int m_nFd = -1;
    std::unique_ptr<unsigned char[]> m_pBlock;
    std::size_t m_nBlockLength = 0;
    std::size_t m_nBlockPos = 0;
    std::size_t m_nBlocksRead = 0;     // of this reading
    bool m_bEnd = false;               // this reading has reached its end
    bool m_bFailed = false;            // ... or failed (m_nLastError says why)
    // The first reading: every block's digest, the whole file's, its size.
    bool m_bVerify = false;            // the first reading is complete: later ones are compared with it
    std::vector<std::array<std::uint8_t, 32>> m_blockDigests;
    std::uint64_t m_nBytes = 0;
    std::string m_strDigest;
    CSha256 m_whole;                   // the whole file's, while the first reading runs
    bool m_bChanged = false;
    int m_nLastError = 0;
    bool m_bPieceHadZero = false;
    const std::atomic<bool>* m_pCancel = nullptr;
};
