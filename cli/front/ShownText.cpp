/*
 * Makes text fit to show by writing control characters and malformed UTF-8 as \xNN, and checks
 * text for being UTF-8 throughout, both stepping by the length Utf8Sequence returns, where 0 means
 * no valid sequence.
 */
#include "ShownText.h"

#include <cstdio>

#include "CliJson.h"

namespace {

void AppendHex(std::string& strOut, std::string_view bytes)
{
    char szHex[8];
    for (const char c : bytes) {
        // The cast keeps a byte such as 0xff from being sign-extended to ffffffff.
        std::snprintf(szHex, sizeof szHex, "\\x%02x", static_cast<unsigned char>(c));
        strOut += szHex;
    }
}

}  // namespace

std::string ShownText(std::string_view text, bool bKeepLineEnds)
{
    std::string strOut;
    strOut.reserve(text.size());
    for (std::size_t n = 0; n < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        if (c < 0x80) {
            if ((c < 0x20 && !(bKeepLineEnds && c == '\n')) || c == 0x7F)
                AppendHex(strOut, text.substr(n, 1));
            else
                strOut += static_cast<char>(c);
            ++n;
            continue;
        }
        unsigned nCode = 0;
        const std::size_t nLength = Utf8Sequence(text, n, nCode);
        // Codes 0x80 to 0x9F are control characters too: U+0085 shows as \xc2\x85. A malformed
        // byte is shown alone, and reading resumes at the next.
        if (nLength == 0 || nCode < 0xA0)
            AppendHex(strOut, text.substr(n, nLength == 0 ? 1 : nLength));
        else
            strOut += text.substr(n, nLength);
        n += nLength == 0 ? 1 : nLength;
    }
    return strOut;
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t n = 0; n < text.size();) {
        unsigned nCode = 0;
        const std::size_t nLength = static_cast<unsigned char>(text[n]) < 0x80 ? 1 : Utf8Sequence(text, n, nCode);
        if (nLength == 0)
            return false;
        n += nLength;
    }
    return true;
}
