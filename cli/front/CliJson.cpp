/*
 * Builds JSON text by appending to one string. A method that adds a field calls Key, which writes
 * the comma, the name and the colon, then adds the value and returns the object for chaining; Text
 * puts the braces around it at the end. Strings pass through JsonString or JsonLatin1, which turn
 * bytes into code points and leave escapes and UTF-8 output to AppendEscaped and AppendUtf8. Names
 * are not compared, so a field given twice appears twice.
 */
#include "CliJson.h"

#include <cmath>
#include <cstdio>

namespace {

void AppendEscaped(std::string& strOut, unsigned nCode)
{
    switch (nCode) {
    case '"': strOut += "\\\""; return;
    case '\\': strOut += "\\\\"; return;
    case '\n': strOut += "\\n"; return;
    case '\r': strOut += "\\r"; return;
    case '\t': strOut += "\\t"; return;
    default: break;
    }
    if (nCode < 0x20 || nCode == 0x7F) {
        char szEscape[8];
        std::snprintf(szEscape, sizeof szEscape, "\\u%04x", nCode);
        strOut += szEscape;
        return;
    }
    AppendUtf8(strOut, nCode);
}

}  // namespace

// n must be inside text. A byte below 0x80 also gives 0, so JsonString handles ASCII before it
// calls; after a 0, nCode may hold a partial value.
std::size_t Utf8Sequence(std::string_view text, std::size_t n, unsigned& nCode)
{
    const unsigned char c = static_cast<unsigned char>(text[n]);
    std::size_t nLength = 0;
    unsigned nMin = 0;
    // 0xC0 and 0xC1 could only begin an overlong form, and bytes above 0xF4 a code beyond
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        nCode = c & 0x1F;
        nMin = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        nCode = c & 0x0F;
        nMin = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        nCode = c & 0x07;
        nMin = 0x10000;
    } else {
        return 0;
    }
    if (n + nLength > text.size())
        return 0;
    for (std::size_t i = 1; i < nLength; ++i) {
        const unsigned char cNext = static_cast<unsigned char>(text[n + i]);
        if ((cNext & 0xC0) != 0x80)
            return 0;
        // Each byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
        nCode = (nCode << 6) | (cNext & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for 0, and the surrogates, which UTF-8 does not
    // allow.
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return 0;
    return nLength;
}

std::string JsonString(std::string_view utf8)
{
    std::string strOut = "\"";
    for (std::size_t n = 0; n < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[n]);
        unsigned nCode = c;
        std::size_t nLength = 1;
        if (c >= 0x80) {
            nLength = Utf8Sequence(utf8, n, nCode);
            if (nLength == 0) {
                // No UTF-8: the byte as the text \xHH, never as another character.
                char szByte[8];
                std::snprintf(szByte, sizeof szByte, "\\\\x%02x", c);
                strOut += szByte;
                // Only one byte is skipped, so C3 41 gives \xc3 and then a normal A.
                ++n;
                continue;
            }
        }
        AppendEscaped(strOut, nCode);
        n += nLength;
    }
    return strOut + "\"";
}

std::string JsonLatin1(std::string_view bytes)
{
    // The loop's c is unsigned so that 0xE9 stays 0xE9 and comes out as C3 A9; a negative char
    // would become a huge code.
    std::string strOut = "\"";
    for (unsigned char c : bytes)
        AppendEscaped(strOut, c);
    return strOut + "\"";
}

void CJsonObject::Key(std::string_view key)
{
    if (!m_strFields.empty())
        m_strFields += ',';
    m_strFields += JsonString(key);
    m_strFields += ':';
}

CJsonObject& CJsonObject::Str(const char* pszKey, std::string_view utf8)
{
    Key(pszKey);
    m_strFields += JsonString(utf8);
    return *this;
}

CJsonObject& CJsonObject::Bytes(const char* pszKey, std::string_view bytes)
{
    Key(pszKey);
    m_strFields += JsonLatin1(bytes);
    return *this;
}

CJsonObject& CJsonObject::Int(const char* pszKey, long long nValue)
{
    Key(pszKey);
    m_strFields += std::to_string(nValue);
    return *this;
}

CJsonObject& CJsonObject::Seconds(const char* pszKey, double dSeconds)
{
    Key(pszKey);
    char szValue[48];
    // JSON has no NaN or infinity; these and negative times become 0.000.
    std::snprintf(szValue, sizeof szValue, "%.3f", std::isfinite(dSeconds) && dSeconds > 0 ? dSeconds : 0.0);
    m_strFields += szValue;
    return *this;
}

CJsonObject& CJsonObject::Fixed(const char* pszKey, double dValue, int nDecimals)
{
    Key(pszKey);
    char szValue[48];
    // Unlike Seconds, this keeps negative values; only NaN and infinity become zero.
    std::snprintf(szValue, sizeof szValue, "%.*f", nDecimals, std::isfinite(dValue) ? dValue : 0.0);
    m_strFields += szValue;
    return *this;
}

CJsonObject& CJsonObject::Bool(const char* pszKey, bool bValue)
{
    Key(pszKey);
    m_strFields += bValue ? "true" : "false";
    return *this;
}

CJsonObject& CJsonObject::Null(const char* pszKey)
{
    Key(pszKey);
    m_strFields += "null";
    return *this;
}

CJsonObject& CJsonObject::Objects(const char* pszKey, const std::vector<CJsonObject>& values)
{
    Key(pszKey);
    m_strFields += '[';
    for (std::size_t n = 0; n < values.size(); ++n)
        m_strFields += (n ? "," : "") + values[n].Text();
    m_strFields += ']';
    return *this;
}

CJsonObject& CJsonObject::StrList(const char* pszKey, const std::vector<std::string>& utf8)
{
    Key(pszKey);
    m_strFields += '[';
    for (std::size_t n = 0; n < utf8.size(); ++n)
        m_strFields += (n ? "," : "") + JsonString(utf8[n]);
    m_strFields += ']';
    return *this;
}

CJsonObject& CJsonObject::Json(std::string_view key, std::string_view json)
{
    Key(key);
    // Copied as it is, without escaping: text that is not JSON would spoil the whole line.
    m_strFields += json;
    return *this;
}

CJsonObject& CJsonObject::Append(const CJsonObject& other)
{
    // A comma only between two non-empty sides; an empty object leaves no stray one.
    if (!other.m_strFields.empty()) {
        if (!m_strFields.empty())
            m_strFields += ',';
        m_strFields += other.m_strFields;
    }
    return *this;
}

void AppendUtf8(std::string& strOut, unsigned nCode)
{
    if (nCode < 0x80) {
        strOut += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        strOut += static_cast<char>(0xC0 | (nCode >> 6));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        strOut += static_cast<char>(0xE0 | (nCode >> 12));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        strOut += static_cast<char>(0xF0 | (nCode >> 18));
        strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}
