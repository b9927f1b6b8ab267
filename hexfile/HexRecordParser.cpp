/*
 * Strips blanks from both ends of a line, settles blank lines and comments by what is left, and
 * hands the text after the ':' to ParseHexRecordDigits, whose fault it turns into the line's kind.
 */
#include "HexRecordParser.h"

SHexRecord CHexRecordParser::Parse(std::string_view line)
{
    while (!line.empty() && IsHexBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsHexBlank(line.back()))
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
    SHexRecordFields fields = ParseHexRecordDigits(line.substr(1));
    switch (fields.eFault) {
    case EHexRecordFault::NONE:
        record.eKind = EHexLine::RECORD;
        record.nType = fields.nType;
        record.nOffset = fields.nOffset;
        record.data = std::move(fields.data);
        break;
    case EHexRecordFault::BAD_CHECKSUM:
        record.eKind = EHexLine::BAD_CHECKSUM;
        break;
    // Type, offset and data keep their defaults here, so a caller must look at eKind first.
    default:
        record.eKind = EHexLine::MALFORMED;
        break;
    }
    return record;
}
