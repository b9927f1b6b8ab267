// Writes Intel HEX records: the sample image the build ships, and the images
// the tests and the benchmark make. Pure functions of their arguments (any
// thread). The reader (HexFile.h) does not need them; a writer of images does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One record ":LLAAAATT<data>CC" in capitals, its checksum computed, without a
// line end. At most 255 data bytes: a record cannot say more.
std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::uint8_t* pData, std::size_t nCount);
std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::vector<std::uint8_t>& data);
// The end-of-file record, ":00000001FF".
std::string HexEndRecord();

// Where HexRecords puts extended linear address records: wherever the upper
// 16 bits of the address change (none while they stay 0, which a reader
// assumes), or also before the first data record.
enum class EHexLinear { WHERE_NEEDED, ALSO_AT_START };

// The records that place data at nAddress: data records of nRecordBytes
// (1..255; the last one shorter, and none runs past the end of its 64 KiB
// segment), extended linear address records, the end-of-file record last.
std::vector<std::string> HexRecords(std::uint32_t nAddress, const std::vector<std::uint8_t>& data,
                                    std::size_t nRecordBytes, EHexLinear eLinear = EHexLinear::WHERE_NEEDED);

// The records as the text of a file, each followed by the line end ("\r\n" or
// "\n"); the last without one when bFinalLineEnd is false.
std::string HexText(const std::vector<std::string>& records, std::string_view lineEnd, bool bFinalLineEnd = true);
