/*
 * Writes a hex image of a chosen number of lines for the benchmark's downloads. WriteHexImage
 * takes data records from DataRecord, whose bytes pass through PutByte to build the checksum, and
 * adds the end record last. Its byte counts are those of the wire, not of the file.
 */
#include "HexImage.h"

#include <cstdio>
#include <vector>

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

void PutByte(std::string& strLine, unsigned nByte, unsigned& nSum)
{
    strLine += HEX_DIGITS[(nByte >> 4) & 15];
    strLine += HEX_DIGITS[nByte & 15];
    nSum += nByte;
}

// One data record; its bytes vary with the line, so no two lines are alike.
std::string DataRecord(int nIndex, int nRecordBytes)
{
    const unsigned nAddress = static_cast<unsigned>(nIndex * nRecordBytes) & 0xFFFF;
    std::string strLine = ":";
    unsigned nSum = 0;
    PutByte(strLine, static_cast<unsigned>(nRecordBytes), nSum);
    PutByte(strLine, nAddress >> 8, nSum);
    PutByte(strLine, nAddress & 0xFF, nSum);
    PutByte(strLine, 0, nSum);
    for (int i = 0; i < nRecordBytes; ++i)
        PutByte(strLine, static_cast<unsigned>(nIndex * 31 + i * 7) & 0xFF, nSum);
    unsigned nIgnored = 0;
    // Brings the record's bytes to a sum of 0 modulo 256: a sum of 0x01 gives FF. The outer mask
    // turns 0x100 into 00.
    PutByte(strLine, (0x100 - (nSum & 0xFF)) & 0xFF, nIgnored);
    return strLine;
}

}  // namespace

bool WriteHexImage(const std::string& strPath, int nLines, int nRecordBytes, SHexImageInfo& info)
{
    if (nLines < 1 || nRecordBytes < 1 || nRecordBytes > 255)
        return false;
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    std::vector<char> buffer(1 << 20);
    std::setvbuf(pFile, buffer.data(), _IOFBF, buffer.size());

    info = SHexImageInfo();
    info.nLines = nLines;
    bool bOk = true;
    for (int i = 0; i < nLines - 1 && bOk; ++i) {
        const std::string strLine = DataRecord(i, nRecordBytes);
        bOk = std::fputs(strLine.c_str(), pFile) >= 0 && std::fputs("\r\n", pFile) >= 0;
        // A 16-byte record has 43 characters and counts as 44, although the file gets both CR and
        // LF.
        info.nWireBytes += static_cast<std::int64_t>(strLine.size()) + 1;
        info.nDataLineBytes = static_cast<int>(strLine.size()) + 1;
    }
    const char END_RECORD[] = ":00000001FF";
    bOk = bOk && std::fputs(END_RECORD, pFile) >= 0 && std::fputs("\r\n", pFile) >= 0;
    info.nWireBytes += sizeof END_RECORD;  // its LF in place of the terminator
    // Closed first, so a failed write still releases the file; buffered data may fail only here.
    return std::fclose(pFile) == 0 && bOk;
}
