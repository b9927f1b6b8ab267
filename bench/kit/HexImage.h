// Generated flash images for the benchmark: data records of one size at
// consecutive addresses (wrapping at 64 KiB, which the board accepts as a
// rewrite), closed by the end-of-file record. Lines end in CR LF as on the
// panel; the reader hands them to the line LF-ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SHexImageInfo {
    int nLines = 0;              // the end-of-file record included
    std::int64_t nWireBytes = 0; // bytes of all lines as they go out (LF-ended)
    int nDataLineBytes = 0;      // one data record on the wire
};

// nLines >= 1: nLines - 1 data records of nRecordBytes (1..255) and the end record.
bool WriteHexImage(const std::string& strPath, int nLines, int nRecordBytes, SHexImageInfo& info);

// What a board's flash holds after such an image, from address 0 (the image
// must stay below 64 KiB, where nothing wraps).
std::vector<unsigned char> HexImageFlash(int nLines, int nRecordBytes);
