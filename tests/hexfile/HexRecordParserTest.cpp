/*
 * Feeds single lines of an Intel HEX file to the parser and checks how each is classified and, for
 * a good record, what it decodes to. One table holds the inputs with their expected results, and a
 * single parameterized test body runs once per row, so a new case needs only a new row. The rows
 * keep no state between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "HexRecordParser.h"

namespace {

struct SParseCase {
    const char* name;
    std::string line;
    EHexLine eKind;
    std::uint8_t nType;
    std::uint16_t nOffset;
    std::vector<std::uint8_t> data;
};

// A record's bytes, checksum included, must add up to 0 modulo 256: 03+00+30+00+02+33+7A is E2,
// and E2+1E is 100. The malformed rows with a wrong length or type carry a checksum that fits, so
// that only the intended fault can reject them; keep this when adding one.
const SParseCase CASES[] = {
    {"DataRecord", ":0300300002337A1E", EHexLine::RECORD, 0x00, 0x0030, {0x02, 0x33, 0x7A}},
    {"LowerCaseHexDigits", ":0300300002337a1e", EHexLine::RECORD, 0x00, 0x0030, {0x02, 0x33, 0x7A}},
    {"TrailingCrAndBlanksTolerated", ":0300300002337A1E \r", EHexLine::RECORD, 0x00, 0x0030, {0x02, 0x33, 0x7A}},
    {"EmptyDataRecord", ":00000000" "00", EHexLine::RECORD, 0x00, 0x0000, {}},
    {"EndOfFile", ":00000001FF", EHexLine::RECORD, 0x01, 0x0000, {}},
    {"ExtendedSegmentAddress", ":020000021200EA", EHexLine::RECORD, 0x02, 0x0000, {0x12, 0x00}},
    {"StartSegmentAddress", ":0400000300003800C1", EHexLine::RECORD, 0x03, 0x0000, {0x00, 0x00, 0x38, 0x00}},
    {"ExtendedLinearAddress", ":020000040001F9", EHexLine::RECORD, 0x04, 0x0000, {0x00, 0x01}},
    {"StartLinearAddress", ":04000005000000CD2A", EHexLine::RECORD, 0x05, 0x0000, {0x00, 0x00, 0x00, 0xCD}},
    {"FullLengthRecord", ":FF000000" + std::string(510, '0') + "01", EHexLine::RECORD, 0x00, 0x0000,
     std::vector<std::uint8_t>(255, 0)},

    {"EmptyLineIsBlank", "", EHexLine::BLANK, 0, 0, {}},
    {"CrOnlyIsBlank", "\r", EHexLine::BLANK, 0, 0, {}},
    {"TextIsComment", "; built by the linker", EHexLine::COMMENT, 0, 0, {}},
    {"HexWithoutColonIsComment", "0300300002337A1E", EHexLine::COMMENT, 0, 0, {}},

    {"ColonOnly", ":", EHexLine::MALFORMED, 0, 0, {}},
    {"TooShort", ":00000001", EHexLine::MALFORMED, 0, 0, {}},
    {"OddDigitCount", ":0300300002337A1E0", EHexLine::MALFORMED, 0, 0, {}},
    {"NonHexDigit", ":03003000023G7A1E", EHexLine::MALFORMED, 0, 0, {}},
    {"InnerBlank", ":030030000233 7A1E", EHexLine::MALFORMED, 0, 0, {}},
    {"LengthLongerThanData", ":0400300002337A1D", EHexLine::MALFORMED, 0, 0, {}},
    {"LengthShorterThanData", ":0200300002337A1F", EHexLine::MALFORMED, 0, 0, {}},
    {"UnknownType", ":00000006FA", EHexLine::MALFORMED, 0, 0, {}},
    {"EndOfFileWithData", ":01000001AA54", EHexLine::MALFORMED, 0, 0, {}},
    {"ExtendedLinearTooShort", ":0100000400FB", EHexLine::MALFORMED, 0, 0, {}},
    {"StartLinearTooShort", ":020000050000F9", EHexLine::MALFORMED, 0, 0, {}},

    {"ChecksumOffByOne", ":0300300002337A1F", EHexLine::BAD_CHECKSUM, 0, 0, {}},
    {"DataByteFlipped", ":0300300002327A1E", EHexLine::BAD_CHECKSUM, 0, 0, {}},
    // The checksum is judged before the type, so a garbled type reads as a checksum fault.
    {"BadTypeAndChecksum", ":00000007FA", EHexLine::BAD_CHECKSUM, 0, 0, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SParseCase; a failure then prints the case's name.
void PrintTo(const SParseCase& c, std::ostream* os) { *os << c.name; }

class HexRecordParserTest : public ::testing::TestWithParam<SParseCase> {};

TEST_P(HexRecordParserTest, ClassifiesAndDecodes)
{
    const SParseCase& c = GetParam();
    const SHexRecord record = CHexRecordParser::Parse(c.line);
    // Fatal on purpose: with the wrong kind, comparing the decoded fields would only add noise.
    ASSERT_EQ(record.eKind, c.eKind);
    // For the other kinds the zeros and the empty data in the table are fillers and are not
    // compared.
    if (c.eKind == EHexLine::RECORD) {
        EXPECT_EQ(record.nType, c.nType);
        EXPECT_EQ(record.nOffset, c.nOffset);
        EXPECT_EQ(record.data, c.data);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, HexRecordParserTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SParseCase>& info) { return info.param.name; });

}  // namespace
