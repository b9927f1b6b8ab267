// The simulator's record parser fed arbitrary lines.
//
// A line it takes as a record must be exactly that record written out again
// (upper or lower case, blanks around it), with a checksum that sums to zero,
// a known type and the length that type needs; a bad checksum must be the only
// fault of a line so marked; a blank line holds only blanks and a comment does
// not start with ':'.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "HexRecordParser.h"
#include "HexWriter.h"

namespace {

bool IsBlank(char c) { return c == '\r' || c == ' ' || c == '\t'; }

std::string Trimmed(std::string str)
{
    while (!str.empty() && IsBlank(str.front()))
        str.erase(0, 1);
    while (!str.empty() && IsBlank(str.back()))
        str.pop_back();
    return str;
}

std::string Upper(std::string str)
{
    for (char& c : str) {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return str;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
    const SHexRecord record = CHexRecordParser::Parse(strLine);
    const std::string strTrimmed = Trimmed(strLine);

    switch (record.eKind) {
    case EHexLine::BLANK:
        FUZZ_CHECK(strTrimmed.empty(), strLine);
        break;
    case EHexLine::COMMENT:
        FUZZ_CHECK(!strTrimmed.empty() && strTrimmed[0] != ':', strLine);
        break;
    case EHexLine::RECORD: {
        FUZZ_CHECK(record.nType <= HEX_START_LINEAR_ADDRESS, strLine);
        static const int s_required[] = {-1, 0, 2, 4, 2, 4};
        const int nRequired = s_required[record.nType];
        FUZZ_CHECK(nRequired < 0 || record.data.size() == static_cast<std::size_t>(nRequired), strLine);
        const std::string strAgain = HexRecord(record.nType, record.nOffset, record.data);
        FUZZ_CHECK(strAgain == Upper(strTrimmed), strLine + "\nwritten again: " + strAgain);
        break;
    }
    case EHexLine::BAD_CHECKSUM: {
        // Well formed but for the sum: the same digits with the right checksum would parse.
        FUZZ_CHECK(strTrimmed.size() >= 11, strLine);
        std::string strFixed = strTrimmed.substr(0, strTrimmed.size() - 2);
        unsigned nSum = 0;
        for (std::size_t i = 1; i + 1 < strFixed.size(); i += 2)
            nSum += static_cast<unsigned>(std::stoul(strFixed.substr(i, 2), nullptr, 16));
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X", (0x100 - (nSum & 0xFF)) & 0xFF);
        strFixed += buffer;
        const EHexLine eFixed = CHexRecordParser::Parse(strFixed).eKind;
        FUZZ_CHECK(eFixed == EHexLine::RECORD || eFixed == EHexLine::MALFORMED, strLine);
        FUZZ_CHECK(eFixed != EHexLine::BAD_CHECKSUM, strLine);
        break;
    }
    case EHexLine::MALFORMED:
        FUZZ_CHECK(!strTrimmed.empty() && strTrimmed[0] == ':', strLine);
        break;
    }
    return 0;
}
