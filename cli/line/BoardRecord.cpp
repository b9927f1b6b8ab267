/*
 * Converts a board's record to its one-line JSON form and back, and gathers the facts that go into
 * it: the time, the host name, and the size and digest of the image. BoardRecordJson and
 * ParseBoardRecord must agree on key names and kinds, since the parser refuses a line that lacks
 * any field it asks for. The functions keep no state between calls.
 */
#include "BoardRecord.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "CliJson.h"
#include "CliSignals.h"
#include "JsonLine.h"
#include "Sha256.h"
#include "SystemFacts.h"
#include "Text.h"

namespace {

// The parser accepts no other result text, so a new kind of result has to be added here before its
// records can be read.
const char* const RESULTS[] = {"passed", "failed", "interrupted"};

bool IntField(const CJsonLine& line, const char* pszKey, int& nValue)
{
    if (!line.IsInteger(pszKey))
        return false;
    const long long llValue = line.Int(pszKey);
    // The range is checked before the cast: 3000000000 is a whole number but does not fit an int,
    // and the field is refused instead of wrapped.
    if (llValue < INT_MIN || llValue > INT_MAX)
        return false;
    nValue = static_cast<int>(llValue);
    return true;
}

bool StrField(const CJsonLine& line, const char* pszKey, std::string& strValue)
{
    if (line.Kind(pszKey) != EJsonKind::STRING)
        return false;
    strValue = line.Text(pszKey);
    return true;
}

// The board's bytes back from their Latin-1 characters; text with a
// character beyond U+00FF was not written as bytes and stays as it is.
std::string Latin1FromUtf8(const std::string& strUtf8)
{
    // A version byte E9 is written as the character U+00E9, which is C3 A9 in the UTF-8 line; this
    // makes it the single byte E9 again.
    const WString strWide = FromUtf8(strUtf8);
    for (const char16_t c : strWide) {
        if (c > 0xFF)
            return strUtf8;
    }
    return ToLatin1Bytes(strWide);
}

}  // namespace

std::string BoardRecordJson(const SBoardRecord& record)
{
    CJsonObject object;
    object.Str("time", record.strTime).Str("station", record.strStation).Str("port", record.strPort);
    object.Str("device", record.strDevice).Str("by_id", record.strById).Int("unit", record.nUnit);
    object.Str("image", record.strImage).Int("image_size", record.llImageSize);
    object.Str("image_sha256", record.strImageSha256);
    object.Int("lines_sent", record.nLinesSent).Int("lines_total", record.nLinesTotal);
    object.Seconds("duration", record.dDuration).Str("result", record.strResult).Int("exit", record.nExit);
    object.Str("cause", record.strCause).Str("message", record.strMessage);
    // The version goes through Bytes, not Str, because it is raw board bytes and need not be valid
    // UTF-8; Latin1FromUtf8 undoes this on reading.
    object.Bytes("version", record.strVersion).Str("commands", record.strCommands);
    return object.Text();
}

bool ParseBoardRecord(const std::string& strLine, SBoardRecord& record)
{
    CJsonLine line;
    std::string strError;
    if (!line.Parse(strLine, strError))
        return false;
    // Everything is read into a local record, so the caller's record is untouched whenever this
    // returns false.
    SBoardRecord parsed;
    std::string strVersion;
    const bool bFields =
        StrField(line, "time", parsed.strTime) && StrField(line, "station", parsed.strStation) &&
        StrField(line, "port", parsed.strPort) && StrField(line, "device", parsed.strDevice) &&
        StrField(line, "by_id", parsed.strById) && IntField(line, "unit", parsed.nUnit) &&
        StrField(line, "image", parsed.strImage) && line.IsInteger("image_size") &&
        StrField(line, "image_sha256", parsed.strImageSha256) && IntField(line, "lines_sent", parsed.nLinesSent) &&
        IntField(line, "lines_total", parsed.nLinesTotal) && line.Kind("duration") == EJsonKind::NUMBER &&
        StrField(line, "result", parsed.strResult) && IntField(line, "exit", parsed.nExit) &&
        StrField(line, "cause", parsed.strCause) && StrField(line, "message", parsed.strMessage) &&
        StrField(line, "version", strVersion) && StrField(line, "commands", parsed.strCommands);
    if (!bFields)
        return false;
    bool bKnownResult = false;
    for (const char* pszResult : RESULTS)
        bKnownResult = bKnownResult || parsed.strResult == pszResult;
    if (!bKnownResult)
        return false;
    // The kinds of these two were checked in the chain above. The size stays a long long, as an
    // int would limit it to 2 GiB, and -1 is accepted because it stands for no image.
    parsed.llImageSize = line.Int("image_size");
    parsed.dDuration = line.Number("duration");
    // Written as a negated comparison so that a NaN is refused along with negative values.
    if (!(parsed.dDuration >= 0.0))
        return false;
    parsed.strVersion = Latin1FromUtf8(strVersion);
    record = std::move(parsed);
    return true;
}

std::string NowUtcIso8601()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    UtcTimeOf(now.tv_sec, utc);
    char szTime[64];
    // tm_year counts from 1900 and tm_mon from 0. The milliseconds are cut, not rounded, so 999.9
    // ms gives 999 and never a four-digit 1000.
    std::snprintf(szTime, sizeof szTime, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return szTime;
}

std::string StationHostName()
{
    return HostName();
}

// DigestOfFile takes the digest before the size, the other way round from this function.
// IsInterrupted is handed over as the function itself, to be asked while the file is read.
bool ImageFacts(const std::string& strPath, long long& llSize, std::string& strSha256)
{
    // An image is small; a huge file given by mistake must not hold up Ctrl-C.
    return CSha256::DigestOfFile(strPath, strSha256, llSize, IsInterrupted);
}
