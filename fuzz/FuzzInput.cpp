/*
 * Reports a broken fuzz property and aborts, and makes UTF-16 text printable for such reports.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* pszWhat, const std::string& strDetail)
{
    std::fprintf(stderr, "fuzz property failed: %s\n%s\n", pszWhat, strDetail.c_str());
    std::abort();
}

std::string FuzzShow(const std::u16string& str)
{
    std::string strOut;
    for (char16_t c : str) {
        if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<char>(c);
        } else {
            char buffer[8];
            // Two digits are a minimum: U+20AC gives \x20AC, six characters that still fit the
            // buffer.
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
            strOut += buffer;
        }
    }
    return strOut;
}
