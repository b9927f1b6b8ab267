// One JSON object for one line of --json output, built field by field in the
// order given. Pure, any thread.
//
// Strings are always valid JSON: Str takes UTF-8 (a byte that is not part of
// valid UTF-8, as in a file name, becomes the four characters \xHH, as
// ShownText shows it), Bytes takes the board's 8-bit text (every byte its
// Latin-1 character); control characters are escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CJsonObject {
public:
    CJsonObject() = default;
    virtual ~CJsonObject() = default;

    CJsonObject& Str(const char* pszKey, std::string_view utf8);
    CJsonObject& Bytes(const char* pszKey, std::string_view bytes);
    CJsonObject& Int(const char* pszKey, long long nValue);
    CJsonObject& Seconds(const char* pszKey, double dSeconds);  // three decimals
    CJsonObject& Fixed(const char* pszKey, double dValue, int nDecimals);  // a number, so many decimals
    CJsonObject& Bool(const char* pszKey, bool bValue);
    CJsonObject& Null(const char* pszKey);
    // A list of objects as the value of one field.
    CJsonObject& Objects(const char* pszKey, const std::vector<CJsonObject>& values);
    CJsonObject& StrList(const char* pszKey, const std::vector<std::string>& utf8);
    // A value that already is valid JSON text (a field read with CJsonLine), under any key.
    CJsonObject& Json(std::string_view key, std::string_view json);
    // The fields of another object after these.
    CJsonObject& Append(const CJsonObject& other);

    bool Empty() const { return m_strFields.empty(); }
    std::string Text() const { return "{" + m_strFields + "}"; }

private:
    void Key(std::string_view key);

    std::string m_strFields;
};

// A JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);
std::string JsonLatin1(std::string_view bytes);
// The length of the valid UTF-8 sequence at text[n] and its code point; 0 when there is none.
std::size_t Utf8Sequence(std::string_view text, std::size_t n, unsigned& nCode);
// A code point (up to U+10FFFF) as UTF-8.
void AppendUtf8(std::string& strOut, unsigned nCode);
