// The strings of --json: whatever the bytes (a file name that is not UTF-8,
// the board's 8-bit text, control characters), the line stays valid JSON and
// reads back as the text it stands for.
#include <gtest/gtest.h>

#include "CliJson.h"
#include "JsonLine.h"

namespace {

std::string ReadBack(const CJsonObject& object, const std::string& strKey)
{
    CJsonLine line;
    std::string strError;
    EXPECT_TRUE(line.Parse(object.Text(), strError)) << strError << ": " << object.Text();
    return line.Text(strKey);
}

TEST(CliJsonTextTest, AnyBytesMakeValidJsonThatReadsBackAsTheirText)
{
    struct SCase {
        const char* szCase;
        std::string strBytes;
        std::string strUtf8;   // as Str gives it back
        std::string strLatin1; // as Bytes gives it back
    };
    const SCase cases[] = {
        {"plain text", "image.hex", "image.hex", "image.hex"},
        {"quotes, backslashes, line ends, tabs", "a\"b\\c\r\n\t", "a\"b\\c\r\n\t", "a\"b\\c\r\n\t"},
        {"control characters and DEL", std::string("\x01\x1f\x7f\0z", 5), std::string("\x01\x1f\x7f\0z", 5),
         std::string("\x01\x1f\x7f\0z", 5)},
        {"UTF-8 stays as it is", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C",
         "Gr\xC3\x83\xC2\xBC\xC3\x83\xC2\x9F \xC3\xA2\xC2\x82\xC2\xAC \xC3\xB0\xC2\x9F\xC2\x94\xC2\x8C"},
        // A name's byte that is no UTF-8 is the text \xHH, never another character.
        {"a byte that is no UTF-8 reads as \\xHH", "bad\xE9.hex", "bad\\xe9.hex", "bad\xC3\xA9.hex"},
        {"a sequence cut short", "x\xE2\x82", "x\\xe2\\x82", "x\xC3\xA2\xC2\x82"},
        {"an overlong form and a surrogate are no UTF-8", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80",
         "\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xC2\x80"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        CJsonObject object;
        object.Str("name", c.strBytes).Bytes("board", c.strBytes);
        EXPECT_EQ(ReadBack(object, "name"), c.strUtf8);
        EXPECT_EQ(ReadBack(object, "board"), c.strLatin1);
    }
}

TEST(CliJsonTextTest, FieldsKeepTheirOrderAndKinds)
{
    CJsonObject inner;
    inner.Int("lines_sent", 12);
    CJsonObject object;
    object.Str("event", "end").Seconds("t", 1.23456).Bool("usb", false).Int("exit", -5).Seconds("elapsed", -1.0);
    object.Append(inner).Append(CJsonObject());
    EXPECT_EQ(object.Text(),
              "{\"event\":\"end\",\"t\":1.235,\"usb\":false,\"exit\":-5,\"elapsed\":0.000,\"lines_sent\":12}");
    EXPECT_EQ(CJsonObject().Text(), "{}");
}

}  // namespace
