/*
 * Finds a record that begins further into a line than its first character, by counting the hex
 * digits after each ':', and words the message about it.
 */
#include "RecordStart.h"

#include "HexRecord.h"
#include "Text.h"

namespace {
constexpr std::size_t LEAD_SHOWN = 16;

// A ':' with at least a whole record's worth of hex digits after it: a
// comment's "built: 12:30" is no record, "  :10000000..." is one.
bool StartsRecord(std::string_view line, std::size_t nColon)
{
    std::size_t nDigits = 0;
    for (std::size_t i = nColon + 1; i < line.size() && IsHexDigit(line[i]); ++i)
        ++nDigits;
    return nDigits >= HEX_MIN_RECORD_DIGITS;
}
}  // namespace

std::size_t DisplacedRecordColon(std::string_view line)
{
    if (line.empty() || line.front() == ':')
        return std::string_view::npos;
    // In "at 12:30 :00000001FF" the first ':' has only two digits after it and is passed over; the
    // second has ten, so 9 is returned.
    for (std::size_t nColon = line.find(':'); nColon != std::string_view::npos; nColon = line.find(':', nColon + 1)) {
        if (StartsRecord(line, nColon))
            return nColon;
    }
    return std::string_view::npos;
}

std::string DisplacedRecordText(std::string_view line, std::size_t nColon)
{
    const std::string_view lead = line.substr(0, nColon);
    // Cut before escaping, so that no escape sequence is split.
    std::string strLead = EscapeWireText(Widen(lead.substr(0, LEAD_SHOWN)));
    if (lead.size() > LEAD_SHOWN)
        strLead += "...";
    return "the record starts after \"" + strLead + "\": its ':' must be the first character of the line";
}
