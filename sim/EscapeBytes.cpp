#include "SimActions.h"

#include <cstdio>

std::string EscapeBytes(const std::string& strBytes)
{
    std::string strOut;
    strOut.reserve(strBytes.size());
    for (unsigned char c : strBytes) {
        if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\\') {
            strOut += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            strOut += hex;
        }
    }
    return strOut;
}
