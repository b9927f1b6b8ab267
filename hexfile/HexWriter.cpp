/*
 * Builds Intel HEX text in layers. PutByte appends one byte as two digits and adds it to the
 * running sum, HexRecord frames a single record with it, HexRecords cuts a block of data into such
 * records, and HexText joins them with line ends.
 */
#include "HexWriter.h"

#include <algorithm>

#include "HexRecord.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void PutByte(std::string& strLine, std::uint8_t nByte, std::uint8_t& nSum)
{
    strLine += HEX_DIGITS[nByte >> 4];
    strLine += HEX_DIGITS[nByte & 0x0F];
    nSum = static_cast<std::uint8_t>(nSum + nByte);
}

}  // namespace

std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::uint8_t* pData, std::size_t nCount)
{
    // The count field is one byte; bytes beyond 255 are dropped, so that it still agrees with the
    // data written.
    nCount = std::min<std::size_t>(nCount, 255);
    std::string strLine;
    // Eleven is the ':' plus two digits each for count, two address bytes, type and checksum.
    strLine.reserve(11 + 2 * nCount);
    strLine += ':';
    std::uint8_t nSum = 0;
    PutByte(strLine, static_cast<std::uint8_t>(nCount), nSum);
    PutByte(strLine, static_cast<std::uint8_t>(nOffset >> 8), nSum);
    PutByte(strLine, static_cast<std::uint8_t>(nOffset & 0xFF), nSum);
    PutByte(strLine, nType, nSum);
    for (std::size_t i = 0; i < nCount; ++i)
        PutByte(strLine, pData[i], nSum);
    std::uint8_t nIgnored = 0;
    // The two's complement makes all bytes of the record add up to 0 modulo 256. The end record
    // sums to 1, so 0x100 - 1 gives FF; a sum of 0 gives 0x100, which the cast turns into 00.
    PutByte(strLine, static_cast<std::uint8_t>(0x100 - nSum), nIgnored);
    return strLine;
}

std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::vector<std::uint8_t>& data)
{
    return HexRecord(nType, nOffset, data.data(), data.size());
}

std::string HexEndRecord()
{
    return HexRecord(HEX_END_OF_FILE, 0, nullptr, 0);
}

std::vector<std::string> HexRecords(std::uint32_t nAddress, const std::vector<std::uint8_t>& data,
                                    std::size_t nRecordBytes, EHexLinear eLinear)
{
    // With 0 bytes per record the loop below would never advance.
    nRecordBytes = std::clamp<std::size_t>(nRecordBytes, 1, 255);
    std::vector<std::string> records;
    bool bLinearDue = eLinear == EHexLinear::ALSO_AT_START;
    std::uint32_t nUpper = 0;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint32_t nAt = nAddress + static_cast<std::uint32_t>(i);
        if ((nAt >> 16) != nUpper || bLinearDue) {
            nUpper = nAt >> 16;
            bLinearDue = false;
            const std::uint8_t upper[] = {static_cast<std::uint8_t>(nUpper >> 8), static_cast<std::uint8_t>(nUpper)};
            records.push_back(HexRecord(HEX_EXT_LINEAR_ADDRESS, 0, upper, sizeof upper));
        }
        // From 0x1FFF8 with 16-byte records, 8 bytes are left in the segment; the next record
        // starts at 0x20000, after a new address record.
        const std::size_t nRoom = 0x10000 - (nAt & 0xFFFF);
        const std::size_t n = std::min({nRecordBytes, data.size() - i, nRoom});
        records.push_back(HexRecord(HEX_DATA, static_cast<std::uint16_t>(nAt & 0xFFFF), data.data() + i, n));
        i += n;
    }
    records.push_back(HexEndRecord());
    return records;
}

std::string HexText(const std::vector<std::string>& records, std::string_view lineEnd, bool bFinalLineEnd)
{
    std::string strText;
    for (std::size_t i = 0; i < records.size(); ++i) {
        strText += records[i];
        if (bFinalLineEnd || i + 1 < records.size())
            strText += lineEnd;
    }
    return strText;
}
