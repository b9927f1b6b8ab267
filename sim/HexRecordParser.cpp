/*
 * Strips the blanks around a line, sorts out empty lines and comments, then decodes the digits to
 * bytes and tests them. A line with ':' counts as MALFORMED until the last test is passed, so
 * type, offset and data are filled only for an accepted record. Nothing is kept between calls.
 */
#include "HexRecordParser.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == '\r' || c == ' ' || c == '\t'; }

// Data length each non-data type requires; -1 for any.
int RequiredLength(std::uint8_t nType)
{
    switch (nType) {
    case HEX_DATA: return -1;
    case HEX_END_OF_FILE: return 0;
    case HEX_EXT_SEGMENT_ADDRESS: return 2;
    case HEX_START_SEGMENT_ADDRESS: return 4;
    case HEX_EXT_LINEAR_ADDRESS: return 2;
    case HEX_START_LINEAR_ADDRESS: return 4;
    // -2 marks an unknown type, distinct from -1, which accepts any length.
    default: return -2;
    }
}

}  // namespace

SHexRecord CHexRecordParser::Parse(std::string_view line)
{
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);

    SHexRecord record;
    if (line.empty()) {
        record.eKind = EHexLine::BLANK;
        return record;
    }
    if (line.front() != ':') {
        record.eKind = EHexLine::COMMENT;
        return record;
    }
    line.remove_prefix(1);

    record.eKind = EHexLine::MALFORMED;
    // Ten digits are the smallest record: length, two address bytes, type and checksum.
    if (line.size() % 2 != 0 || line.size() < 10)
        return record;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(line.size() / 2);
    for (std::size_t i = 0; i < line.size(); i += 2) {
        const int hi = HexValue(line[i]);
        const int lo = HexValue(line[i + 1]);
        if (hi < 0 || lo < 0)
            return record;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // The length byte counts the data alone; the other five bytes are fixed.
    if (bytes[0] + 5u != bytes.size())
        return record;

    unsigned nSum = 0;
    for (std::uint8_t b : bytes)
        nSum += b;
    // The checksum byte brings the sum to a multiple of 256: 00 00 00 01 FF adds up to 0x100.
    if ((nSum & 0xFF) != 0) {
        record.eKind = EHexLine::BAD_CHECKSUM;
        return record;
    }

    const std::uint8_t nType = bytes[3];
    const int nRequired = RequiredLength(nType);
    if (nRequired == -2 || (nRequired >= 0 && bytes[0] != nRequired))
        return record;

    record.eKind = EHexLine::RECORD;
    record.nType = nType;
    record.nOffset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}
