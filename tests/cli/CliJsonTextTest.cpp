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

// A field read from a line of this program's own output passes on (a board's
// event forwarded by the gang) exactly as it was written.
TEST(CliJsonTextTest, FieldsOfTheWritersOwnLinesPassOnByteForByte)
{
    CJsonObject entry;
    entry.Str("cause", "board-error").Int("boards", 3);
    CJsonObject object;
    object.Str("event", "end").Seconds("t", 1.0).Seconds("elapsed", 2.5).Int("exit", -5).Bool("usb", true).Null("x");
    object.Str("message", std::string("a\"b\\c\r\n\x01\x7f \xC3\xA9", 13)).Bytes("version", "ZR\xff");
    object.Objects("failed_by_cause", {entry, entry}).StrList("not_passed", {"/dev/a", ""}).StrList("none", {});
    CJsonLine line;
    std::string strError;
    ASSERT_TRUE(line.Parse(object.Text(), strError)) << strError;
    CJsonObject again;
    for (const std::string& strKey : line.Keys())
        again.Json(strKey, line.Json(strKey));
    EXPECT_EQ(again.Text(), object.Text());
    EXPECT_EQ(line.Text("elapsed"), "2.500");
    EXPECT_EQ(line.Int("exit"), -5);
    EXPECT_EQ(line.Kind("failed_by_cause"), EJsonKind::ARRAY);
}

// Lines that are no JSON object, as a board's process or a results file might hold them.
TEST(CliJsonTextTest, LinesThatAreNoObjectAreRefusedWithTheReason)
{
    for (const std::string& strLine : {std::string(""), std::string("[1]"), std::string("\"x\""),
                                       std::string("{\"a\":1} {}"), std::string("{\"a\":NaN}"),
                                       std::string(200, '[') + std::string(200, ']'),
                                       "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"}) {
        CJsonLine line;
        std::string strError;
        EXPECT_FALSE(line.Parse(strLine, strError)) << strLine;
        EXPECT_FALSE(strError.empty()) << strLine;
        EXPECT_EQ(strError.find("[json.exception"), std::string::npos) << strError;
    }
}

}  // namespace
