#include <gtest/gtest.h>

#include "HexWriter.h"
#include "HexLoader.h"

namespace {

SHexRecord Record(std::uint8_t nType, std::uint16_t nOffset, std::vector<std::uint8_t> data)
{
    SHexRecord record = CHexRecordParser::Parse(HexRecord(nType, nOffset, data));
    EXPECT_EQ(record.eKind, EHexLine::RECORD);
    return record;
}

constexpr std::uint32_t SIZE = 0x20000;

TEST(HexLoaderTest, DumpSpansFirstToLastAddressWithGapsErased)
{
    CHexLoader loader(SIZE, 512);
    loader.Begin();
    EXPECT_EQ(loader.Load(Record(0x00, 0x0100, {0x11, 0x22})), ELoadResult::NEW_PAGE);
    EXPECT_EQ(loader.Load(Record(0x00, 0x0104, {0x33})), ELoadResult::PROGRAMMED);
    EXPECT_EQ(loader.Image().Dump(), (std::vector<std::uint8_t>{0x11, 0x22, 0xFF, 0xFF, 0x33}));
    EXPECT_EQ(loader.Load(Record(0x01, 0, {})), ELoadResult::END_OF_FILE);
}

TEST(HexLoaderTest, ExtendedAddressesPlaceRecordsAbove64K)
{
    CHexLoader loader(SIZE, 512);
    loader.Begin();
    // Linear: the offset runs on past the 64 KiB boundary.
    loader.Load(Record(0x04, 0, {0x00, 0x01}));
    EXPECT_EQ(loader.Load(Record(0x00, 0x0010, {0xA1})), ELoadResult::NEW_PAGE);
    // Segment: base 0x1000 << 4, and the offset wraps inside the segment.
    loader.Load(Record(0x02, 0, {0x10, 0x00}));
    EXPECT_EQ(loader.Load(Record(0x00, 0xFFFF, {0xB1, 0xB2})), ELoadResult::NEW_PAGE);
    const std::vector<std::uint8_t> dump = loader.Image().Dump();
    ASSERT_EQ(dump.size(), 0x20000u - 0x10000u);
    EXPECT_EQ(dump[0x0000], 0xB2);
    EXPECT_EQ(dump[0x0010], 0xA1);
    EXPECT_EQ(dump[0xFFFF], 0xB1);
}

TEST(HexLoaderTest, RecordReachingPastTheMemoryIsRefusedWhole)
{
    CHexLoader loader(SIZE, 512);
    loader.Begin();
    loader.Load(Record(0x04, 0, {0x00, 0x01}));
    EXPECT_EQ(loader.Load(Record(0x00, 0xFFFE, {1, 2})), ELoadResult::NEW_PAGE);  // ends at the last byte
    EXPECT_EQ(loader.Load(Record(0x00, 0xFFFF, {3, 4})), ELoadResult::OUT_OF_RANGE);
    loader.Load(Record(0x04, 0, {0x00, 0x02}));
    EXPECT_EQ(loader.Load(Record(0x00, 0x0000, {5})), ELoadResult::OUT_OF_RANGE);
    EXPECT_EQ(loader.Image().Dump(), (std::vector<std::uint8_t>{1, 2}));
    // Address and start records are taken whatever their value.
    EXPECT_EQ(loader.Load(Record(0x05, 0, {0xFF, 0xFF, 0xFF, 0xFF})), ELoadResult::PROGRAMMED);
}

TEST(HexLoaderTest, EachPageIsErasedOncePerDownload)
{
    CHexLoader loader(SIZE, 256);
    loader.Begin();
    EXPECT_EQ(loader.Load(Record(0x00, 0x00F8, std::vector<std::uint8_t>(16, 7))), ELoadResult::NEW_PAGE);
    // A record that straddles into a page already entered does not erase again.
    EXPECT_EQ(loader.Load(Record(0x00, 0x0108, std::vector<std::uint8_t>(16, 7))), ELoadResult::PROGRAMMED);
    EXPECT_EQ(loader.Load(Record(0x00, 0x0000, {1})), ELoadResult::PROGRAMMED);
    EXPECT_EQ(loader.Load(Record(0x00, 0x0200, {1})), ELoadResult::NEW_PAGE);

    // A new download starts with an erased image and no page entered.
    loader.Begin();
    EXPECT_TRUE(loader.Image().Dump().empty());
    EXPECT_EQ(loader.Load(Record(0x00, 0x0000, {1})), ELoadResult::NEW_PAGE);
}

}  // namespace
