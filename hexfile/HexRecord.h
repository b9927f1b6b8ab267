// What an Intel HEX record is. A record is a ':' and pairs of hex digits (of
// either case): its length byte, two address bytes (high byte first), its
// type, that many data bytes and a checksum that makes all its bytes sum to 0
// (mod 256). The shortest record has no data: 5 bytes, 10 digits. The types
// are 00 (data) to 05; the end-of-file, address and start records need the
// data length of their type.
//
// The one reading of a record for every part that takes records apart: the
// check before a download (HexRecordCheck.h), where a record must begin
// (RecordStart.h), and the simulated board's bootloader (HexRecordParser.h).
// Pure functions of their arguments (any thread, no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum EHexRecordType : std::uint8_t {
    HEX_DATA = 0x00,
    HEX_END_OF_FILE = 0x01,
    HEX_EXT_SEGMENT_ADDRESS = 0x02,
    HEX_START_SEGMENT_ADDRESS = 0x03,
    HEX_EXT_LINEAR_ADDRESS = 0x04,
    HEX_START_LINEAR_ADDRESS = 0x05,
};

constexpr std::uint8_t HEX_LAST_RECORD_TYPE = HEX_START_LINEAR_ADDRESS;
// Length, two address bytes, type, checksum.
constexpr std::size_t HEX_MIN_RECORD_BYTES = 5;
constexpr std::size_t HEX_MIN_RECORD_DIGITS = 2 * HEX_MIN_RECORD_BYTES;

// 0 to 15 for a hex digit of either case, -1 for any other character.
int HexDigitValue(char c);
bool IsHexDigit(char c);
// True for an empty text too.
bool IsAllHexDigits(std::string_view text);
// What a line may hold around its record: a space, a tab, the CR of a CR LF.
bool IsHexBlank(char c);

// The data length a record type requires: -1 for any (data), -2 for a type
// that does not exist.
int HexRecordRequiredLength(std::uint8_t nType);
// "data", "end-of-file", "extended segment address", ...
const char* HexRecordTypeName(std::uint8_t nType);

// The first fault of a record, in the order the parser looks for them.
enum class EHexRecordFault {
    NONE,
    NOT_HEX_DIGIT,    // nFaultAt: the first character that is no hex digit
    ODD_DIGITS,       // an odd number of digits
    TOO_SHORT,        // fewer than HEX_MIN_RECORD_BYTES bytes (nBytes)
    LENGTH_MISMATCH,  // the length byte (nLength) against the data present (nBytes - 5)
    BAD_CHECKSUM,     // nChecksum given, nExpectedChecksum would be right
    UNKNOWN_TYPE,     // nType above HEX_LAST_RECORD_TYPE
    TYPE_LENGTH,      // nType needs HexRecordRequiredLength(nType) data bytes, not nLength
};

struct SHexRecordFields {
    EHexRecordFault eFault = EHexRecordFault::NONE;
    std::size_t nFaultAt = 0;
    std::size_t nBytes = 0;        // the bytes the digits make
    std::uint8_t nLength = 0;      // the length byte
    std::uint16_t nOffset = 0;     // the 16-bit address field
    std::uint8_t nType = 0;
    std::uint8_t nChecksum = 0;
    std::uint8_t nExpectedChecksum = 0;
    std::vector<std::uint8_t> data;  // only when eFault is NONE
};

// The digits after a record's ':', nothing around them (a blank is no hex
// digit). The fields are filled as far as the first fault lets them be read.
SHexRecordFields ParseHexRecordDigits(std::string_view digits);
