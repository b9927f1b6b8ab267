/*
 * Reads a line by recursive descent with a single cursor that moves forward through the text.
 * Parse starts at the outermost object; Object and Array call Value for each member, and Value
 * comes back to them for nested ones. Only the outermost object collects its fields, while nested
 * values are checked and then dropped. The first failure is recorded with its column and passed up
 * as false, and Parse stores fields only once the whole line has been accepted.
 */
#include "JsonLine.h"

#include <cstdlib>
#include <set>

#include "CliJson.h"

namespace {

class CReader {
public:
    explicit CReader(const std::string& strText) : m_strText(strText) {}

    // Keeps the first message, because callers may fail again on the way up: a bad escape in a key
    // stays reported as such, not as "key expected". Returning false lets a caller return the call
    // itself.
    bool Fail(const std::string& strWhat)
    {
        if (m_strError.empty())
            m_strError = strWhat + " at column " + std::to_string(m_n + 1);
        return false;
    }
    const std::string& Error() const { return m_strError; }
    bool AtEnd() const { return m_n >= m_strText.size(); }
    // CR and LF are not skipped, so a line handed over with its line end is refused as having text
    // after the object.
    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t'))
            ++m_n;
    }
    // Has no bounds check of its own; callers test AtEnd first.
    char Peek() const { return m_strText[m_n]; }
    // On a mismatch only white space has been consumed, so the caller can try another character.
    bool Take(char c)
    {
        SkipSpace();
        if (AtEnd() || Peek() != c)
            return false;
        ++m_n;
        return true;
    }

    // Wraps ValueAt to keep the source text. The start is taken after the white space, so in "a":
    // 1.50 , the kept text is exactly 1.50.
    bool Value(SJsonValue& value)
    {
        SkipSpace();
        const std::size_t nStart = m_n;
        const bool bRead = ValueAt(value);
        if (bRead)
            value.strJson = m_strText.substr(nStart, m_n - nStart);
        return bRead;
    }

    bool ValueAt(SJsonValue& value)
    {
        if (AtEnd())
            return Fail("value missing");
        const char c = Peek();
        if (c == '"') {
            value.eKind = EJsonKind::STRING;
            return String(value.strText);
        }
        if (c == '{' || c == '[') {
            // Checked before descending, which bounds the recursion. The outermost object is not
            // counted, since Parse calls Object directly; 64 further levels fit inside it.
            if (m_nDepth >= JSON_MAX_DEPTH)
                return Fail("nested too deep");
            ++m_nDepth;
            value.eKind = c == '{' ? EJsonKind::OBJECT : EJsonKind::ARRAY;
            const bool bRead = c == '{' ? Object(nullptr) : Array();
            --m_nDepth;
            return bRead;
        }
        // What follows the word is left to the caller: in truex the x fails where a comma or
        // closing bracket is expected.
        for (const char* pszWord : {"true", "false", "null"}) {
            if (m_strText.compare(m_n, std::char_traits<char>::length(pszWord), pszWord) == 0) {
                value.eKind = *pszWord == 'n' ? EJsonKind::NULLVALUE : EJsonKind::BOOL;
                value.strText = pszWord;
                m_n += value.strText.size();
                return true;
            }
        }
        value.eKind = EJsonKind::NUMBER;
        return Number(value.strText);
    }

    // The object's top-level fields go to pFields (nested objects: nullptr).
    bool Object(std::vector<std::pair<std::string, SJsonValue>>* pFields)
    {
        if (!Take('{'))
            return Fail("'{' expected");
        std::set<std::string> keys;
        // The empty object is accepted only here; after a comma a key must follow, so {"a":1,}
        // fails.
        if (Take('}'))
            return true;
        for (;;) {
            SkipSpace();
            std::string strKey;
            if (AtEnd() || Peek() != '"' || !String(strKey))
                return Fail("key expected");
            if (!keys.insert(strKey).second)
                return Fail("duplicate key " + strKey);
            if (!Take(':'))
                return Fail("':' expected");
            SJsonValue value;
            // The reader below has already recorded its message.
            if (!Value(value))
                return false;
            if (pFields)
                pFields->emplace_back(strKey, value);
            if (Take('}'))
                return true;
            if (!Take(','))
                return Fail("',' or '}' expected");
        }
    }

private:
    // As in Object, a trailing comma is refused: in [1,] the bracket is read as a value and fails
    // with "number expected".
    bool Array()
    {
        Take('[');
        if (Take(']'))
            return true;
        for (;;) {
            SJsonValue value;
            if (!Value(value))
                return false;
            if (Take(']'))
                return true;
            if (!Take(','))
                return Fail("',' or ']' expected");
        }
    }

    // Checks the form and keeps the digits as written; nothing is converted, so no precision is
    // lost here.
    bool Number(std::string& strOut)
    {
        const std::size_t nStart = m_n;
        auto digits = [&] {
            const std::size_t n = m_n;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
                ++m_n;
            return m_n > n;
        };
        if (!AtEnd() && Peek() == '-')
            ++m_n;
        // No digit may follow a leading zero: 012 is read as 0, and the caller then fails on the
        // 1.
        if (!AtEnd() && Peek() == '0')
            ++m_n;
        else if (!digits())
            return Fail("number expected");
        if (!AtEnd() && Peek() == '.') {
            ++m_n;
            if (!digits())
                return Fail("digits expected after '.'");
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            ++m_n;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-'))
                ++m_n;
            if (!digits())
                return Fail("exponent expected");
        }
        strOut = m_strText.substr(nStart, m_n - nStart);
        return true;
    }

    bool Hex4(unsigned& nCode)
    {
        // Checked once for all four, so the loop can index without testing for the end.
        if (m_n + 4 > m_strText.size())
            return Fail("four hex digits expected");
        nCode = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_strText[m_n++];
            nCode <<= 4;
            if (c >= '0' && c <= '9')
                nCode |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                nCode |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                nCode |= static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("hex digit expected");
        }
        return true;
    }

    // Checks the UTF-8 of the raw bytes and unescapes.
    bool String(std::string& strOut)
    {
        // Callers have already seen the quote under the cursor.
        ++m_n;  // the opening quote
        strOut.clear();
        for (;;) {
            if (AtEnd())
                return Fail("string not closed");
            const unsigned char c = static_cast<unsigned char>(m_strText[m_n]);
            if (c == '"') {
                ++m_n;
                return true;
            }
            if (c < 0x20)
                return Fail("control character in a string");
            if (c == '\\') {
                ++m_n;
                if (AtEnd())
                    return Fail("escape not finished");
                const char e = m_strText[m_n++];
                switch (e) {
                case '"': strOut += '"'; break;
                case '\\': strOut += '\\'; break;
                case '/': strOut += '/'; break;
                case 'b': strOut += '\b'; break;
                case 'f': strOut += '\f'; break;
                case 'n': strOut += '\n'; break;
                case 'r': strOut += '\r'; break;
                case 't': strOut += '\t'; break;
                case 'u': {
                    unsigned nCode = 0;
                    if (!Hex4(nCode))
                        return false;
                    if (nCode >= 0xD800 && nCode <= 0xDBFF) {
                        unsigned nLow = 0;
                        if (m_strText.compare(m_n, 2, "\\u") != 0)
                            return Fail("low surrogate expected");
                        m_n += 2;
                        if (!Hex4(nLow) || nLow < 0xDC00 || nLow > 0xDFFF)
                            return Fail("low surrogate expected");
                        nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
                    } else if (nCode >= 0xDC00 && nCode <= 0xDFFF) {
                        return Fail("lone low surrogate");
                    }
                    AppendUtf8(strOut, nCode);
                    break;
                }
                default: return Fail("unknown escape");
                }
                continue;
            }
            // A raw UTF-8 sequence, checked whole.
            std::size_t nLength = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                               : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            // Length 0 marks a byte that cannot begin a sequence, and the size test keeps the loop
            // below inside the text.
            if (nLength == 0 || m_n + nLength > m_strText.size())
                return Fail("invalid UTF-8");
            for (std::size_t i = 1; i < nLength; ++i) {
                if ((static_cast<unsigned char>(m_strText[m_n + i]) & 0xC0) != 0x80)
                    return Fail("invalid UTF-8");
            }
            strOut.append(m_strText, m_n, nLength);
            m_n += nLength;
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string& m_strText;
    std::size_t m_n = 0;
    int m_nDepth = 0;
    std::string m_strError;
};

}  // namespace

bool CJsonLine::Parse(const std::string& strLine, std::string& strError)
{
    // Cleared first: after a failed Parse the object is empty instead of still holding the
    // previous line.
    m_keys.clear();
    m_fields.clear();
    CReader reader(strLine);
    std::vector<std::pair<std::string, SJsonValue>> fields;
    if (!reader.Object(&fields)) {
        strError = reader.Error();
        return false;
    }
    reader.SkipSpace();
    if (!reader.AtEnd()) {
        strError = "text after the object";
        return false;
    }
    // The map sorts by name, so the order of the line lives in m_keys alone. Duplicates were
    // refused, so both hold the same names.
    for (auto& field : fields) {
        m_keys.push_back(field.first);
        m_fields[field.first] = field.second;
    }
    return true;
}

// Also empty for an empty string, an object or an array; Has and Kind tell these apart.
std::string CJsonLine::Text(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it == m_fields.end() ? std::string() : it->second.strText;
}

std::string CJsonLine::Json(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it == m_fields.end() ? std::string() : it->second.strJson;
}

// A missing field looks like an explicit null here; ask Has to distinguish them.
EJsonKind CJsonLine::Kind(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it == m_fields.end() ? EJsonKind::NULLVALUE : it->second.eKind;
}

// Conversion stops at the first character that is not part of an integer: 1.9 and 1e3 both give 1,
// true gives 0, and the string "12" gives 12.
long long CJsonLine::Int(const std::string& strKey) const
{
    return std::atoll(Text(strKey).c_str());
}

double CJsonLine::Number(const std::string& strKey) const
{
    return std::atof(Text(strKey).c_str());
}
