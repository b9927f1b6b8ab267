// HEX files for the fault cases, and the ways a file can change under a
// download: replaced by another between the line count and the opening for
// the transfer, gone after the count; rewritten, overwritten, truncated or
// grown in place, replaced by a rename or deleted while the lines go out.
//
// The changes between count and open use a FIFO at the path: the reader that
// counts (the programmer's CountLines, or the command-line tool's record check
// before it) gets the first content from a writer thread, which swaps or
// removes the path before it closes the FIFO, so the next open finds the
// change whatever the timing. Every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A flash image at address 0 and its HEX text.
struct SHexImage {
    std::vector<std::uint8_t> data;
    std::string strText;
    int nLines = 0;
};

// nBytes of reproducible data in records of 16 bytes, with an end-of-file
// record unless bEndRecord is false.
SHexImage MakeImage(std::size_t nBytes, std::uint32_t nSeed, bool bEndRecord = true);

enum class EFileChange {
    NONE,
    REPLACED_AFTER_COUNT,   // the next open finds the second image
    GONE_AFTER_COUNT,       // the next open finds nothing
    REWRITTEN_WHILE_SENT,   // truncated and written again in place
    DELETED_WHILE_SENT,     // unlinked; the open stream still reads it
    OVERWRITTEN_WHILE_SENT, // the second image (of the same size) written over it, not truncated
    TRUNCATED_WHILE_SENT,   // cut to half its size
    GROWN_WHILE_SENT,       // the second image appended
    RENAMED_OVER_WHILE_SENT,  // the second image renamed onto its path; the open file still reads the first
};

class CChangingHexFile {
public:
    CChangingHexFile(const std::string& strTag, const SHexImage& first, const SHexImage& second, EFileChange eChange);
    virtual ~CChangingHexFile();

    CChangingHexFile(const CChangingHexFile&) = delete;
    CChangingHexFile& operator=(const CChangingHexFile&) = delete;

    const std::string& Path() const { return m_strPath; }
    // For the changes while the lines go out: made once, when called.
    void ChangeNow();
    // The image a good download must equal: the one that was read first (the
    // one the path names after the count, for a FIFO replaced by a file).
    const SHexImage& Final() const;

private:
    void ServeFirstReader();

    std::string m_strPath;
    std::string m_strSecondPath;
    SHexImage m_first;
    SHexImage m_second;
    EFileChange m_eChange;
    std::atomic<bool> m_bChanged{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_writer;
};
