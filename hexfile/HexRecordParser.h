// One line of an Intel HEX transfer as the simulated board's bootloader reads
// it, taken apart and checked (the record itself: HexRecord.h).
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

#include "HexRecord.h"

enum class EHexLine { RECORD, BLANK, COMMENT, MALFORMED, BAD_CHECKSUM };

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
