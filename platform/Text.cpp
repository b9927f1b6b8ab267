/*
 * Two kinds of conversion live here. The byte-wise ones map one byte to one UTF-16 unit and keep
 * only the low byte on the way back; the UTF-8 ones go through whole code points, with
 * AppendCodePoint and AppendUtf8 writing the output. Malformed text does not stop the UTF-8 pair:
 * each broken piece becomes U+FFFD and the scan goes on. Only ToUtf8PathBuffer reports a refusal
 * to its caller. The functions share no state.
 */
#include "Text.h"

#include <cstring>

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendCodePoint(WString& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top ten bits (0x3D)
        // give D83D and low ten bits (0x200) give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte holds the length and the top bits, each further byte six more: U+20AC becomes E2
// 82 AC. Surrogates are not tested here, so ToUtf8 must replace lone ones first.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

WString Widen(std::string_view bytes)
{
    WString out;
    out.reserve(bytes.size());
    // The step through unsigned char matters where char is signed: byte 0xE9 would otherwise be
    // sign-extended to 0xFFE9.
    for (char c : bytes)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

WString Widen(const char* text)
{
    // A string_view must not be built from a null pointer, so null becomes empty text.
    return text ? Widen(std::string_view(text)) : WString();
}

void ToNarrow(const WString& text, char (&buffer)[NARROW_BUFFER_SIZE])
{
    std::size_t n = 0;
    for (; n < text.size() && n < NARROW_BUFFER_SIZE - 1; ++n)
        buffer[n] = static_cast<char>(text[n] & 0xFF);
    buffer[n] = '\0';
}

bool ToUtf8PathBuffer(const WString& path, char (&buffer)[NARROW_BUFFER_SIZE])
{
    // Emptied first, so that both refusals below leave an empty string.
    buffer[0] = '\0';
    // An embedded zero would silently name a different, shorter path.
    if (path.find(u'\0') != WString::npos)
        return false;
    std::string utf8 = ToUtf8(path);
    // The limit counts encoded bytes, not characters: 200 characters of three bytes each need 600
    // and are refused.
    if (utf8.size() > NARROW_BUFFER_SIZE - 1)
        return false;
    std::memcpy(buffer, utf8.data(), utf8.size());
    buffer[utf8.size()] = '\0';
    return true;
}

WString FromUtf8(std::string_view utf8)
{
    WString out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte, against overlong and surrogate forms
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would go past it.
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes, C0 and C1 (overlong only) and F5 upwards cannot start a
            // sequence; each is replaced singly.
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        // One replacement for the longest valid prefix of a broken sequence.
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) { ok = false; break; }
            unsigned char b = p[j];
            if (k == 0 ? (b < lo || b > hi) : !IsContinuation(b)) { ok = false; break; }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok)
            AppendCodePoint(out, cp);
        else
            out.push_back(REPLACEMENT);
        // On a failure j stands at the offending byte, which is then read as a new start: E2 82 41
        // gives U+FFFD and 'A'. As j begins at i + 1, the loop always advances.
        i = j;
    }
    return out;
}

std::string ToUtf8(const WString& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of AppendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner, also one at the very end, has no valid UTF-8 form.
            AppendUtf8(out, REPLACEMENT);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string ToLatin1Bytes(const WString& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text)
        out.push_back(static_cast<char>(u & 0xFF));
    return out;
}

WString FormatInt(const char* format, int value)
{
    // Expanded by hand so a stray conversion in the text can never read a
    // missing argument.
    WString out;
    if (!format)
        return out;
    // Looking at p[1] is in bounds even for a final '%', where it is the terminator. Such a '%',
    // or a form like "%5d", is copied literally. "50%% of %d" with 8 gives "50% of 8".
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += Widen(std::to_string(value));
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out.push_back(u'%');
            ++p;
        } else {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
        }
    }
    return out;
}

std::string EscapeWireText(const WString& text)
{
    std::string strOut;
    strOut.reserve(text.size());
    for (char16_t c16 : text) {
        // Reduced before the tests, so the escape shows the byte ToLatin1Bytes would give: U+010A
        // appears as \n.
        const unsigned c = c16 & 0xFFu;
        if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by 'n' in the text stays distinct from an
            // escaped line feed.
            strOut += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<char>(c);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            strOut += "\\x";
            strOut += HEX[c >> 4];
            strOut += HEX[c & 0xF];
        }
    }
    return strOut;
}
