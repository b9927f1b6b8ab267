// A strict reader for one JSON line (a --json event, a results file's
// record): exactly one JSON object (RFC 8259: no trailing text, no control
// characters in strings, no duplicate keys), whose top-level fields it keeps
// in their order. Values are kept as their kind, their text (a string
// unescaped to UTF-8, a number or literal as written; nested objects and
// arrays only checked, to a depth of JSON_MAX_DEPTH, so that a hostile line
// cannot exhaust the stack) and their JSON text as it stood in the line (for
// passing a field on unchanged). Pure, any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr int JSON_MAX_DEPTH = 64;

enum class EJsonKind { STRING, NUMBER, BOOL, NULLVALUE, OBJECT, ARRAY };

struct SJsonValue {
    EJsonKind eKind = EJsonKind::NULLVALUE;
    std::string strText;
    std::string strJson;  // the value as it stood in the line
};

class CJsonLine {
public:
    // False with strError set when the line is not one valid JSON object.
    bool Parse(const std::string& strLine, std::string& strError);

    const std::vector<std::string>& Keys() const { return m_keys; }
    bool Has(const std::string& strKey) const { return m_fields.count(strKey) != 0; }
    // The field's text; "" when it is missing.
    std::string Text(const std::string& strKey) const;
    // The field's JSON text as written; "" when it is missing.
    std::string Json(const std::string& strKey) const;
    EJsonKind Kind(const std::string& strKey) const;
    long long Int(const std::string& strKey) const;  // 0 when missing
    double Number(const std::string& strKey) const;  // 0 when missing

private:
    std::vector<std::string> m_keys;
    std::map<std::string, SJsonValue> m_fields;
};
