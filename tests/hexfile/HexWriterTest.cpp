// The HEX writer: records byte for byte, where the address records go, and
// the text of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexWriter.h"

namespace {

struct SLayoutCase {
    const char* pszName;
    std::uint32_t nAddress;
    std::vector<std::uint8_t> data;
    std::size_t nRecordBytes;
    EHexLinear eLinear;
    std::vector<std::string> records;
};

// GoogleTest finds this through the namespace of SLayoutCase and shows the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const SLayoutCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// Records do not cross a 64 KiB boundary. With four bytes from 0xFFFE, two fit below 0x10000; then
// an address record gives the upper half 0001, and the other two follow at offset 0000.
const SLayoutCase LAYOUT_CASES[] = {
    {"NoDataIsTheEndRecordAlone", 0, {}, 16, EHexLinear::WHERE_NEEDED, {":00000001FF"}},
    {"LastRecordShorter", 0, {1, 2, 3, 4, 5}, 4, EHexLinear::WHERE_NEEDED,
     {":0400000001020304F2", ":0100040005F6", ":00000001FF"}},
    {"RecordEndsWithItsSegmentAndTheNextHasItsAddress", 0xFFFE, {0xAA, 0xBB, 0xCC, 0xDD}, 16, EHexLinear::WHERE_NEEDED,
     {":02FFFE00AABB9C", ":020000040001F9", ":02000000CCDD55", ":00000001FF"}},
    {"AddressAbove64KiBFromTheStart", 0x10000, {0x11}, 16, EHexLinear::WHERE_NEEDED,
     {":020000040001F9", ":0100000011EE", ":00000001FF"}},
    {"LinearRecordAtStartAlsoForZero", 0x0010, {0x11}, 16, EHexLinear::ALSO_AT_START,
     {":020000040000FA", ":0100100011DE", ":00000001FF"}},
};

class HexWriterLayoutTest : public ::testing::TestWithParam<SLayoutCase> {};

TEST_P(HexWriterLayoutTest, RecordsAsExpected)
{
    const SLayoutCase& c = GetParam();
    EXPECT_EQ(c.records, HexRecords(c.nAddress, c.data, c.nRecordBytes, c.eLinear));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, HexWriterLayoutTest, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const ::testing::TestParamInfo<SLayoutCase>& info) { return info.param.pszName; });

TEST(HexWriter, RecordChecksumAndCapitals)
{
    // The checksum makes the sum of the record's bytes zero modulo 256: 03+00+30+00+02+33+7A is
    // E2, and 100-E2 gives 1E.
    EXPECT_EQ(":0300300002337A1E", HexRecord(0x00, 0x0030, {0x02, 0x33, 0x7A}));
    EXPECT_EQ(":04ABCD00FFFEFDFC8E", HexRecord(0x00, 0xABCD, {0xFF, 0xFE, 0xFD, 0xFC}));
    EXPECT_EQ(":00000001FF", HexEndRecord());
    // A record of the most a length byte can say.
    const std::string strLong = HexRecord(0x00, 0, std::vector<std::uint8_t>(255, 0x01));
    EXPECT_EQ(":FF000000", strLong.substr(0, 9));
    // The colon and the digits of length, address, type and checksum make 11 characters; each data
    // byte adds two.
    EXPECT_EQ(11u + 2 * 255, strLong.size());
    EXPECT_EQ("02", strLong.substr(strLong.size() - 2));
}

TEST(HexWriter, TextWithEitherLineEnd)
{
    const std::vector<std::string> records = {":0100000011EE", ":00000001FF"};
    EXPECT_EQ(":0100000011EE\r\n:00000001FF\r\n", HexText(records, "\r\n"));
    EXPECT_EQ(":0100000011EE\n:00000001FF\n", HexText(records, "\n"));
    // False drops only the last line end, not those between records.
    EXPECT_EQ(":0100000011EE\n:00000001FF", HexText(records, "\n", false));
    EXPECT_EQ("", HexText({}, "\n"));
}

}  // namespace
