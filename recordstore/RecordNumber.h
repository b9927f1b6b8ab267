// A double as the shortest text that reads back as the very same double:
// for SQL parameters and for figures a program reads back. Pure.
#pragma once

#include <charconv>
#include <string>

inline std::string ExactNumber(double dValue)
{
    char szText[32];
    const auto result = std::to_chars(szText, szText + sizeof szText, dValue);
    return std::string(szText, result.ptr);
}
