/*
 * Writes a generated hex image line by line and, separately, builds the flash contents it should
 * leave. Both take their bytes from the same formula, so the two agree as long as they are given
 * the same line count and record size.
 */
#include "HexImage.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "HexWriter.h"

namespace {

// The bytes of a data record vary with the line, so no two lines are alike.
std::uint8_t DataByte(int nIndex, int i) { return static_cast<std::uint8_t>(nIndex * 31 + i * 7); }

std::string DataRecord(int nIndex, int nRecordBytes)
{
    // The mask wraps the address at 64 KiB: with 16-byte records, record 4096 would start at 65536
    // and gets address 0.
    const unsigned nAddress = static_cast<unsigned>(nIndex * nRecordBytes) & 0xFFFF;
    std::uint8_t data[255];
    for (int i = 0; i < nRecordBytes; ++i)
        data[i] = DataByte(nIndex, i);
    return HexRecord(0x00, static_cast<std::uint16_t>(nAddress), data, static_cast<std::size_t>(nRecordBytes));
}

}  // namespace

bool WriteHexImage(const std::string& strPath, int nLines, int nRecordBytes, SHexImageInfo& info)
{
    if (nLines < 1 || nRecordBytes < 1 || nRecordBytes > 255)
        return false;
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    // The stream uses this buffer until fclose, so it must outlive the last write.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(pFile, buffer.data(), _IOFBF, buffer.size());

    info = SHexImageInfo();
    info.nLines = nLines;
    bool bOk = true;
    for (int i = 0; i < nLines - 1 && bOk; ++i) {
        const std::string strLine = DataRecord(i, nRecordBytes);
        bOk = std::fputs(strLine.c_str(), pFile) >= 0 && std::fputs("\r\n", pFile) >= 0;
        // The +1 is the LF alone: a 43-character record counts as 44 although 45 bytes go to the
        // file.
        info.nWireBytes += static_cast<std::int64_t>(strLine.size()) + 1;
        info.nDataLineBytes = static_cast<int>(strLine.size()) + 1;
    }
    const std::string strEnd = HexEndRecord();
    bOk = bOk && std::fputs(strEnd.c_str(), pFile) >= 0 && std::fputs("\r\n", pFile) >= 0;
    info.nWireBytes += static_cast<std::int64_t>(strEnd.size()) + 1;
    // fclose comes first so that the file is closed even after a failed write; it also reports
    // errors from flushing the buffer.
    return std::fclose(pFile) == 0 && bOk;
}

std::vector<unsigned char> HexImageFlash(int nLines, int nRecordBytes)
{
    std::vector<unsigned char> flash;
    for (int nIndex = 0; nIndex < nLines - 1; ++nIndex) {
        for (int i = 0; i < nRecordBytes; ++i)
            flash.push_back(DataByte(nIndex, i));
    }
    return flash;
}
