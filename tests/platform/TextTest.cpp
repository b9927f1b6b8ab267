/*
 * Checks the conversions between narrow and wide strings: one byte per character, fixed-size
 * buffers, UTF-8 and a printf-style number format. Each test calls the functions directly and
 * compares whole results. The two buffer conversions treat overlong input differently: ToNarrow
 * cuts it off, while ToUtf8PathBuffer refuses it and leaves an empty string, since a shortened
 * path would name another file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Text.h"

TEST(Text, EveryByteRoundTripsThroughWideText)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    WString wide = Widen(bytes);
    ASSERT_EQ(wide.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(wide[i], static_cast<char16_t>(i));
    EXPECT_EQ(ToLatin1Bytes(wide), bytes);
}

TEST(Text, ToNarrowKeepsLowBytesAndStopsAt511)
{
    char buffer[NARROW_BUFFER_SIZE];
    std::memset(buffer, 'x', sizeof buffer);
    // U+0141 has the low byte 0x41, so it arrives as 'A'.
    ToNarrow(u":10\u0141\r\n", buffer);
    EXPECT_STREQ(buffer, ":10\x41\r\n");

    std::memset(buffer, 'x', sizeof buffer);
    ToNarrow(WString(600, u'a'), buffer);
    EXPECT_EQ(std::strlen(buffer), 511u);
    EXPECT_EQ(buffer[511], '\0');

    ToNarrow(WString(511, u'b'), buffer);
    EXPECT_EQ(std::strlen(buffer), 511u);
}

TEST(Text, ToUtf8PathBufferRefusesWhatDoesNotFit)
{
    char buffer[NARROW_BUFFER_SIZE];
    // 5 characters of "/tmp/" and 506 more make 511 bytes, which just leaves room for the
    // terminator.
    EXPECT_TRUE(ToUtf8PathBuffer(u"/tmp/" + WString(506, u'a'), buffer));
    EXPECT_EQ(std::strlen(buffer), 511u);

    // 256 two-byte characters: 256 characters, but 512 bytes of UTF-8.
    std::strcpy(buffer, "old");
    EXPECT_FALSE(ToUtf8PathBuffer(WString(256, u'\u00e9'), buffer));
    EXPECT_STREQ(buffer, "");

    // The explicit length 8 keeps the NUL inside the string; without it the string would end at
    // "/tmp/a", a path that fits.
    EXPECT_FALSE(ToUtf8PathBuffer(WString(u"/tmp/a\0b", 8), buffer));
    EXPECT_STREQ(buffer, "");

    ASSERT_TRUE(ToUtf8PathBuffer(u"/tmp/Daten/Gr\u00fc\u00dfe.hex", buffer));
    // The literal is split because the hex escape would otherwise take in the following 'e' as
    // another digit.
    EXPECT_STREQ(buffer, "/tmp/Daten/Gr\xc3\xbc\xc3\x9f" "e.hex");
}

TEST(Text, Utf8RoundTripIncludingSurrogatePairs)
{
    const std::string utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // A é € 😀
    WString wide = FromUtf8(utf8);
    EXPECT_EQ(wide, u"A\u00e9\u20ac\U0001F600");
    EXPECT_EQ(ToUtf8(wide), utf8);
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string input;
        WString expected;
    };
    // A cut-off but so far valid sequence gives one U+FFFD for all its bytes: E2 82 becomes one.
    // Bytes that cannot start or continue a valid sequence give one each, so ED A0 80 becomes
    // three.
    const Case cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated at end", "a\xe2\x82", u"a\uFFFD"},
        {"truncated before ASCII", "\xe2\x82z", u"\uFFFDz"},
        {"overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead byte", "\xff", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromUtf8(c.input), c.expected) << c.name;
}

TEST(Text, UnpairedSurrogatesBecomeReplacementInUtf8)
{
    EXPECT_EQ(ToUtf8(WString(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
    EXPECT_EQ(ToUtf8(WString(1, char16_t(0xDC00))), "\xef\xbf\xbd");
}

TEST(Text, FormatIntFillsTheNumberIn)
{
    EXPECT_EQ(FormatInt("- Programming flash %d", 42), u"- Programming flash 42");
    EXPECT_EQ(FormatInt("%d", -7), u"-7");
    EXPECT_EQ(FormatInt("100%% %s", 1), u"100% %s");
}
