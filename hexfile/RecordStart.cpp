#include "RecordStart.h"

#include "Text.h"

namespace {
constexpr std::size_t LEAD_SHOWN = 16;
}  // namespace

std::size_t DisplacedRecordColon(std::string_view line)
{
    if (line.empty() || line.front() == ':')
        return std::string_view::npos;
    return line.find(':');
}

std::string DisplacedRecordText(std::string_view line, std::size_t nColon)
{
    const std::string_view lead = line.substr(0, nColon);
    std::string strLead = EscapeWireText(Widen(lead.substr(0, LEAD_SHOWN)));
    if (lead.size() > LEAD_SHOWN)
        strLead += "...";
    return "the record starts after \"" + strLead + "\": its ':' must be the first character of the line";
}
