// A reader for one JSON line (a --json event, a results file's record): one
// JSON object as any standard parser takes it (RFC 8259, read by nlohmann's
// parser: every JSON whitespace, so also a CR before the line end; numbers in
// any form, 1e3 being 1000; strings strictly UTF-8, no encoded surrogates, no
// code point above U+10FFFF; a key given twice keeps its last value), whose
// top-level fields it keeps in their order. Values are kept as their kind,
// their text (a string unescaped to UTF-8, a number as written, a literal),
// their number, and their JSON text (for passing a field on: as this
// program's writer writes it, CliJson.h, so a field of its own output passes
// on byte for byte). Nested objects and arrays are kept as JSON text only, to
// a depth of JSON_MAX_DEPTH, so that a hostile line cannot make their text
// grow without end. Pure, any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr int JSON_MAX_DEPTH = 64;

enum class EJsonKind { STRING, NUMBER, BOOL, NULLVALUE, OBJECT, ARRAY };

struct SJsonValue {
    EJsonKind eKind = EJsonKind::NULLVALUE;
    std::string strText;
    std::string strJson;
    double dNumber = 0.0;
    bool bInteger = false;  // a number of whole value that a long long holds (30, 3e1, 30.0)
    long long llInteger = 0;
};

class CJsonLine {
public:
    // False with strError set when the line is not one valid JSON object.
    bool Parse(const std::string& strLine, std::string& strError);

    const std::vector<std::string>& Keys() const { return m_keys; }
    bool Has(const std::string& strKey) const { return m_fields.count(strKey) != 0; }
    // The field's text; "" when it is missing.
    std::string Text(const std::string& strKey) const;
    // The field's JSON text; "" when it is missing.
    std::string Json(const std::string& strKey) const;
    EJsonKind Kind(const std::string& strKey) const;
    // A number of whole value within long long (see SJsonValue::bInteger).
    bool IsInteger(const std::string& strKey) const;
    long long Int(const std::string& strKey) const;  // 0 when missing or no number; a fraction cut off
    double Number(const std::string& strKey) const;  // 0 when missing or no number

private:
    std::vector<std::string> m_keys;
    std::map<std::string, SJsonValue> m_fields;
};
