/*
 * Turns one line of JSON text into an SStoreRecord or a reason for refusing it. ParseRecordLine
 * reads the fields through CFieldReader, which checks presence and kind and keeps the error text,
 * and then checks the values themselves. The result is built in a local record and moved out at
 * the very end, so a refused line leaves the caller's record as it was.
 */
#include "RecordLine.h"

#include <climits>
#include <nlohmann/json.hpp>

#include "RecordTime.h"

namespace {

using json = nlohmann::json;

class CFieldReader {
public:
    explicit CFieldReader(const json& object) : m_object(object) {}

    bool Str(const char* pszKey, std::string& strValue)
    {
        const json* pValue = Find(pszKey);
        if (!pValue || !pValue->is_string())
            return Fail(pszKey, "a string");
        strValue = WithoutNul(pValue->get<std::string>());
        return true;
    }
    bool Int64(const char* pszKey, long long& llValue)
    {
        const json* pValue = Find(pszKey);
        // A number written with a fraction, even 5.0, is a floating-point value to the parser and
        // is refused.
        if (!pValue || !pValue->is_number_integer())
            return Fail(pszKey, "an integer");
        // The parser holds non-negative integers as unsigned, so 9223372036854775808 gets this far
        // and would turn negative in the conversion below.
        if (pValue->is_number_unsigned() && pValue->get<unsigned long long>() > LLONG_MAX)
            return Fail(pszKey, "an integer of 64 bits");
        llValue = pValue->get<long long>();
        return true;
    }
    bool Int(const char* pszKey, int& nValue)
    {
        long long llValue = 0;
        if (!Int64(pszKey, llValue))
            return false;
        // Checked before the cast, which would otherwise cut the value down without notice.
        if (llValue < INT_MIN || llValue > INT_MAX)
            return Fail(pszKey, "an integer of 32 bits");
        nValue = static_cast<int>(llValue);
        return true;
    }
    bool Number(const char* pszKey, double& dValue)
    {
        const json* pValue = Find(pszKey);
        if (!pValue || !pValue->is_number())
            return Fail(pszKey, "a number");
        dValue = pValue->get<double>();
        return true;
    }
    // Returns false so that a reader can record the error and leave in one statement.
    bool Fail(const char* pszKey, const std::string& strWhat)
    {
        m_strError = std::string("its \"") + pszKey + "\" is not " + strWhat;
        return false;
    }
    const std::string& Error() const { return m_strError; }

private:
    const json* Find(const char* pszKey) const
    {
        const auto it = m_object.find(pszKey);
        return it == m_object.end() ? nullptr : &*it;
    }
    static std::string WithoutNul(std::string strText)
    {
        for (std::size_t n = strText.find('\0'); n != std::string::npos; n = strText.find('\0', n + 3))
            strText.replace(n, 1, "\xEF\xBF\xBD");
        return strText;
    }

    // A reference only: the JSON object must outlive the reader.
    const json& m_object;
    std::string m_strError;
};

}  // namespace

bool ParseRecordLine(const std::string& strLine, SStoreRecord& record, std::string& strError)
{
    // Has to come before the parse, since JSON takes line breaks between its tokens as plain white
    // space.
    if (strLine.find_first_of("\r\n") != std::string::npos) {
        strError = "a record is one line";
        return false;
    }
    // The false turns exceptions off; bad text gives a discarded value instead.
    const json object = json::parse(strLine, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        strError = "it is no JSON object";
        return false;
    }
    SStoreRecord parsed;
    CFieldReader field(object);
    // The chain stops at the first field that fails, so the error names that one.
    const bool bFields =
        field.Str("id", parsed.strId) && field.Str("time", parsed.strTime) && field.Str("station", parsed.strStation) &&
        field.Str("port", parsed.strPort) && field.Str("device", parsed.strDevice) &&
        field.Str("by_id", parsed.strById) && field.Int("unit", parsed.nUnit) && field.Str("image", parsed.strImage) &&
        field.Int64("image_size", parsed.llImageSize) && field.Str("image_sha256", parsed.strImageSha256) &&
        field.Int("lines_sent", parsed.nLinesSent) && field.Int("lines_total", parsed.nLinesTotal) &&
        field.Number("duration", parsed.dDuration) && field.Str("result", parsed.strResult) &&
        field.Int("exit", parsed.nExit) && field.Str("cause", parsed.strCause) &&
        field.Str("message", parsed.strMessage) && field.Str("version", parsed.strVersion) &&
        field.Str("commands", parsed.strCommands);
    if (!bFields) {
        strError = field.Error();
        return false;
    }
    if (parsed.strId.empty()) {
        strError = "its \"id\" is empty";
        return false;
    }
    if (!ParseRecordTime(parsed.strTime, parsed.llTimeMs)) {
        strError = "its \"time\" is not of the form 2026-12-18T22:31:05.123Z";
        return false;
    }
    if (parsed.strResult != "passed" && parsed.strResult != "failed" && parsed.strResult != "interrupted") {
        strError = "its \"result\" is not passed, failed or interrupted";
        return false;
    }
    // Written as a negated comparison so that a NaN would be refused too; 0 and 1e9 themselves
    // pass.
    if (!(parsed.dDuration >= 0.0) || parsed.dDuration > 1e9) {
        strError = "its \"duration\" is not a time in seconds";
        return false;
    }
    parsed.strLine = strLine;
    record = std::move(parsed);
    return true;
}
