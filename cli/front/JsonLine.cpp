/*
 * Reads one line of JSON into a flat, ordered set of top-level fields and answers typed questions
 * about them. Parse hands the line to nlohmann's SAX parser, which calls CLineReader for every
 * token; a handler that returns false ends the reading. The reader's stack of open brackets
 * decides where a token goes: at depth 1 it becomes a field's value, deeper down it is appended to
 * that field's JSON text. Only after a complete read are the fields moved into the object, where
 * the getters give a neutral value for a missing key.
 */
#include "JsonLine.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "CliJson.h"

namespace {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, SJsonValue>>;

// The line read event by event (nlohmann's SAX interface, which keeps no tree
// and no recursion): the top-level fields as values, everything nested as
// its JSON text.
class CLineReader {
public:
    explicit CLineReader(Fields& fields) : m_fields(fields) {}

    // True once the outermost object has been closed.
    bool Done() const { return m_bClosed; }
    const std::string& Error() const { return m_strError; }

    bool null() { return Scalar(Literal(EJsonKind::NULLVALUE, "null")); }
    bool boolean(bool b) { return Scalar(Literal(EJsonKind::BOOL, b ? "true" : "false")); }
    bool number_integer(Json::number_integer_t n)
    {
        SJsonValue value = Number(static_cast<double>(n), std::to_string(n));
        value.bInteger = true;
        value.llInteger = n;
        return Scalar(std::move(value));
    }
    bool number_unsigned(Json::number_unsigned_t n)
    {
        SJsonValue value = Number(static_cast<double>(n), std::to_string(n));
        // Digits above 9223372036854775807 stay exact in the text, but the field does not count as
        // an integer.
        value.bInteger = n <= static_cast<Json::number_unsigned_t>(std::numeric_limits<long long>::max());
        value.llInteger = value.bInteger ? static_cast<long long>(n) : 0;
        return Scalar(std::move(value));
    }
    bool number_float(Json::number_float_t d, const std::string& strAsWritten)
    {
        // As written: "1.000" stays "1.000" when it is passed on.
        SJsonValue value = Number(d, strAsWritten);
        // The upper bound is exclusive because 2^63 is exact as a double and would overflow the
        // cast below. 1e3 passes as 1000, 2.5 does not.
        value.bInteger = std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
                         d < 9223372036854775808.0;
        value.llInteger = value.bInteger ? static_cast<long long>(d) : 0;
        return Scalar(std::move(value));
    }
    bool string(std::string& strValue)
    {
        SJsonValue value;
        value.eKind = EJsonKind::STRING;
        // Must come before the move, which gives the string away.
        value.strJson = JsonString(strValue);
        value.strText = std::move(strValue);
        return Scalar(std::move(value));
    }
    bool binary(Json::binary_t&) { return Fail("binary data"); }

    bool start_object(std::size_t) { return Open(false); }
    bool end_object() { return Close('}'); }
    bool start_array(std::size_t) { return Open(true); }
    bool end_array() { return Close(']'); }

    bool key(std::string& strKey)
    {
        // Depth 1 is the outer object, so this key names a field; a deeper key is only text.
        if (m_open.size() == 1) {
            // A key given twice keeps its first place and its last value, as parsers do.
            const auto [it, bNew] = m_index.emplace(strKey, m_fields.size());
            // The reset matters for nested values, which are appended: {"a":[1],"a":[2]} must end
            // as [2], not [1][2].
            if (bNew)
                m_fields.emplace_back(strKey, SJsonValue());
            else
                m_fields[it->second].second = SJsonValue();
            m_nField = it->second;
            return true;
        }
        Separate();
        Out() += JsonString(strKey) + ':';
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..." without its tag.
        std::string strWhat = error.what();
        if (const std::size_t nTag = strWhat.find("] "); strWhat.rfind("[json.exception.", 0) == 0 && nTag != std::string::npos)
            strWhat.erase(0, nTag + 2);
        return Fail(strWhat);
    }

private:
    struct SOpen {
        bool bArray;
        bool bFirst = true;
    };

    static SJsonValue Literal(EJsonKind eKind, const char* pszText)
    {
        SJsonValue value;
        value.eKind = eKind;
        value.strText = pszText;
        value.strJson = pszText;
        return value;
    }
    static SJsonValue Number(double d, std::string strText)
    {
        SJsonValue value;
        value.eKind = EJsonKind::NUMBER;
        value.dNumber = d;
        value.strJson = strText;
        value.strText = std::move(strText);
        return value;
    }

    bool Fail(const std::string& strWhat)
    {
        // The first error is kept, as it is the cause.
        if (m_strError.empty())
            m_strError = strWhat;
        return false;
    }

    std::string& Out() { return m_fields[m_nField].second.strJson; }

    // An element of a nested array, or a key of a nested object, after another: a comma first.
    void Separate()
    {
        SOpen& open = m_open.back();
        if (!open.bFirst)
            Out() += ',';
        open.bFirst = false;
    }

    bool Scalar(SJsonValue value)
    {
        if (m_open.empty())
            return Fail("a JSON object expected");
        if (m_open.size() == 1) {
            m_fields[m_nField].second = std::move(value);
            return true;
        }
        // In an object the comma was already written with the key, so only array elements ask for
        // one here.
        if (m_open.back().bArray)
            Separate();
        Out() += value.strJson;
        return true;
    }

    bool Open(bool bArray)
    {
        if (m_open.empty()) {
            if (bArray)
                return Fail("a JSON object expected");
            m_open.push_back(SOpen{false});
            return true;
        }
        // The outer object counts too: with a limit of 64, the 65th open bracket is refused.
        if (m_open.size() >= static_cast<std::size_t>(JSON_MAX_DEPTH))
            return Fail("nested more than " + std::to_string(JSON_MAX_DEPTH) + " deep");
        if (m_open.size() == 1) {
            m_fields[m_nField].second.eKind = bArray ? EJsonKind::ARRAY : EJsonKind::OBJECT;
        } else if (m_open.back().bArray) {
            Separate();
        }
        // For {"a":{"b":1,"c":[2,3]}} field a collects {, "b":1, a comma, "c":, [2,3] and }.
        Out() += bArray ? '[' : '{';
        m_open.push_back(SOpen{bArray});
        return true;
    }

    bool Close(char c)
    {
        m_open.pop_back();
        // The outer braces belong to no field, so they are not written.
        if (m_open.empty())
            m_bClosed = true;
        else
            Out() += c;
        return true;
    }

    Fields& m_fields;
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<SOpen> m_open;
    std::size_t m_nField = 0;
    bool m_bClosed = false;
    std::string m_strError;
};

}  // namespace

bool CJsonLine::Parse(const std::string& strLine, std::string& strError)
{
    // Cleared first, so a line that fails leaves no fields of an earlier one behind.
    m_keys.clear();
    m_fields.clear();
    Fields fields;
    CLineReader reader(fields);
    // Strict: nothing but whitespace after the object.
    const bool bRead = Json::sax_parse(strLine.begin(), strLine.end(), &reader, Json::input_format_t::json, true);
    if (!bRead || !reader.Done()) {
        strError = reader.Error().empty() ? "not one JSON object" : reader.Error();
        return false;
    }
    // The map sorts by key; m_keys alone preserves the order of the line. Repeated keys are
    // already merged, so none is listed twice.
    for (auto& field : fields) {
        m_keys.push_back(field.first);
        m_fields[field.first] = std::move(field.second);
    }
    return true;
}

// An object or array also gives "", as only its JSON text is kept.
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

// A missing field looks like an explicit null here; Has() tells them apart.
EJsonKind CJsonLine::Kind(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it == m_fields.end() ? EJsonKind::NULLVALUE : it->second.eKind;
}

bool CJsonLine::IsInteger(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it != m_fields.end() && it->second.eKind == EJsonKind::NUMBER && it->second.bInteger;
}

long long CJsonLine::Int(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    if (it == m_fields.end() || it->second.eKind != EJsonKind::NUMBER)
        return 0;
    const SJsonValue& value = it->second;
    // Taken from the integer, since a double cannot hold every whole number above 2^53.
    if (value.bInteger)
        return value.llInteger;
    // 2.9 gives 2 and -2.9 gives -2; a value outside long long, such as 1e30, gives 0.
    const double d = std::trunc(value.dNumber);
    return std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<long long>(d)
                                                                                       : 0;
}

double CJsonLine::Number(const std::string& strKey) const
{
    const auto it = m_fields.find(strKey);
    return it == m_fields.end() || it->second.eKind != EJsonKind::NUMBER ? 0.0 : it->second.dNumber;
}
