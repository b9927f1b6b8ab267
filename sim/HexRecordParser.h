// One line of an Intel HEX transfer, taken apart and checked.
//
// Parse is a pure function of its argument (any thread, no state). The line is
// given without its LF; CRs, spaces and tabs around it are tolerated. A line
// that does not start with ':' is a comment, an empty one is blank. A record is
// checked in this order: hex digits in pairs and at least five bytes, then the
// length byte against the bytes present (malformed), then the checksum, then
// the record type (00 to 05) and the length that type requires (malformed).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

enum class EHexLine { RECORD, BLANK, COMMENT, MALFORMED, BAD_CHECKSUM };

enum EHexRecordType : std::uint8_t {
    HEX_DATA = 0x00,
    HEX_END_OF_FILE = 0x01,
    HEX_EXT_SEGMENT_ADDRESS = 0x02,
    HEX_START_SEGMENT_ADDRESS = 0x03,
    HEX_EXT_LINEAR_ADDRESS = 0x04,
    HEX_START_LINEAR_ADDRESS = 0x05,
};

struct SHexRecord {
    EHexLine eKind = EHexLine::BLANK;
    std::uint8_t nType = 0;      // valid for RECORD
    std::uint16_t nOffset = 0;   // the record's 16-bit address field
    std::vector<std::uint8_t> data;
};

class CHexRecordParser {
public:
    virtual ~CHexRecordParser() = default;

    static SHexRecord Parse(std::string_view line);
};
