/*
 * Turns text into milliseconds since 1970 and back by way of a calendar date. Both parsers walk
 * the text once with CTimeText, fill an SCivilTime, check it with Valid and only then let MsOf
 * compute; the order matters because Valid keeps the month within the day table. RecordTimeText
 * goes the other way through CivilFromDays. Times before 1970 are negative, so divisions here are
 * corrected to round down.
 */
#include "RecordTime.h"

#include <cstdio>

namespace {

constexpr long long MS_PER_HOUR = 3600LL * 1000;
constexpr long long MS_PER_DAY = 24 * MS_PER_HOUR;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
long long DaysFromCivil(long long llYear, unsigned nMonth, unsigned nDay)
{
    // The year is taken to start in March, so a leap day is its last day and shifts no month.
    // 2026-12-18 gives era 5, year of era 26, day of year 292 and day of era 9788, hence 5 *
    // 146097 + 9788 - 719468 = 20805 days.
    llYear -= nMonth <= 2;
    // Division truncates toward zero; subtracting 399 first makes it round down, so year -1
    // (January of year 0) falls in era -1 as year 399.
    const long long llEra = (llYear >= 0 ? llYear : llYear - 399) / 400;
    const unsigned nYoe = static_cast<unsigned>(llYear - llEra * 400);
    // March counts as month 0 and February as 11. The -3 wraps in unsigned arithmetic and still
    // comes out right.
    const unsigned nDoy = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const unsigned nDoe = nYoe * 365 + nYoe / 4 - nYoe / 100 + nDoy;
    return llEra * 146097 + static_cast<long long>(nDoe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year and 400-year eras of 146097 days.
void CivilFromDays(long long llDays, long long& llYear, unsigned& nMonth, unsigned& nDay)
{
    llDays += 719468;
    const long long llEra = (llDays >= 0 ? llDays : llDays - 146096) / 146097;
    const unsigned nDoe = static_cast<unsigned>(llDays - llEra * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be year 400.
    const unsigned nYoe = (nDoe - nDoe / 1460 + nDoe / 36524 - nDoe / 146096) / 365;
    const unsigned nDoy = nDoe - (365 * nYoe + nYoe / 4 - nYoe / 100);
    const unsigned nMp = (5 * nDoy + 2) / 153;
    nDay = nDoy - (153 * nMp + 2) / 5 + 1;
    nMonth = nMp < 10 ? nMp + 3 : nMp - 9;
    // January and February belong to the next calendar year.
    llYear = static_cast<long long>(nYoe) + llEra * 400 + (nMonth <= 2);
}

bool IsLeap(long long llYear) { return (llYear % 4 == 0 && llYear % 100 != 0) || llYear % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(long long llYear, unsigned nMonth)
{
    static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return nMonth == 2 && IsLeap(llYear) ? 29 : DAYS[nMonth - 1];
}

// A reader over the text: fixed-width digit fields and single characters.
class CTimeText {
public:
    // Keeps a reference, so the string must outlive the reader.
    explicit CTimeText(const std::string& strText) : m_strText(strText) {}

    // A failure does not step back: digits already read stay consumed, so callers give up at the
    // first false.
    bool Digits(std::size_t nCount, unsigned& nValue)
    {
        nValue = 0;
        for (std::size_t n = 0; n < nCount; ++n) {
            if (m_nPos >= m_strText.size() || m_strText[m_nPos] < '0' || m_strText[m_nPos] > '9')
                return false;
            nValue = nValue * 10 + static_cast<unsigned>(m_strText[m_nPos++] - '0');
        }
        return true;
    }
    // Moves on only when the character matches, which lets callers use it for optional separators.
    bool Take(char c)
    {
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == c) {
            ++m_nPos;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return m_nPos == m_strText.size(); }
    char Peek() const { return m_nPos < m_strText.size() ? m_strText[m_nPos] : '\0'; }

private:
    const std::string& m_strText;
    std::size_t m_nPos = 0;
};

// The defaults make a bound without a time of day midnight.
struct SCivilTime {
    unsigned nYear = 0, nMonth = 1, nDay = 1, nHour = 0, nMinute = 0, nSecond = 0, nMs = 0;
};

// The month is tested before DaysInMonth uses it. Second 60 is refused; milliseconds need no test,
// since the readers yield at most 999.
bool Valid(const SCivilTime& t)
{
    return t.nMonth >= 1 && t.nMonth <= 12 && t.nDay >= 1 && t.nDay <= DaysInMonth(t.nYear, t.nMonth) &&
           t.nHour <= 23 && t.nMinute <= 59 && t.nSecond <= 59;
}

long long MsOf(const SCivilTime& t)
{
    return DaysFromCivil(t.nYear, t.nMonth, t.nDay) * MS_PER_DAY +
           ((t.nHour * 60LL + t.nMinute) * 60 + t.nSecond) * 1000 + t.nMs;
}

bool ReadDate(CTimeText& text, SCivilTime& t)
{
    return text.Digits(4, t.nYear) && text.Take('-') && text.Digits(2, t.nMonth) && text.Take('-') &&
           text.Digits(2, t.nDay);
}

// A fraction of any length, kept to the millisecond.
bool ReadFraction(CTimeText& text, unsigned& nMs)
{
    nMs = 0;
    unsigned nDigit = 0;
    int nCount = 0;
    // Digits after the third are consumed but dropped, not rounded: ".123987" gives 123.
    while (text.Peek() >= '0' && text.Peek() <= '9') {
        text.Digits(1, nDigit);
        if (nCount < 3)
            nMs = nMs * 10 + nDigit;
        ++nCount;
    }
    // Scales short fractions: ".5" becomes 500.
    for (int n = nCount; n < 3; ++n)
        nMs *= 10;
    return nCount > 0;
}

}  // namespace

// llMs is written only on success.
bool ParseRecordTime(const std::string& strText, long long& llMs)
{
    CTimeText text(strText);
    SCivilTime t;
    const bool bForm = ReadDate(text, t) && text.Take('T') && text.Digits(2, t.nHour) && text.Take(':') &&
                       text.Digits(2, t.nMinute) && text.Take(':') && text.Digits(2, t.nSecond) && text.Take('.') &&
                       text.Digits(3, t.nMs) && text.Take('Z') && text.AtEnd();
    if (!bForm || !Valid(t))
        return false;
    llMs = MsOf(t);
    return true;
}

std::string RecordTimeText(long long llMs)
{
    long long llDays = llMs / MS_PER_DAY;
    long long llRest = llMs % MS_PER_DAY;
    // One millisecond before 1970 has remainder -1, which becomes 86399999 on day -1:
    // 1969-12-31T23:59:59.999Z.
    if (llRest < 0) {
        llRest += MS_PER_DAY;
        --llDays;
    }
    long long llYear = 0;
    unsigned nMonth = 0, nDay = 0;
    CivilFromDays(llDays, llYear, nMonth, nDay);
    char szText[64];
    std::snprintf(szText, sizeof szText, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", llYear, nMonth, nDay,
                  llRest / MS_PER_HOUR, llRest / 60000 % 60, llRest / 1000 % 60, llRest % 1000);
    return szText;
}

bool ParseTimeBound(const std::string& strText, long long& llMs, std::string& strError)
{
    CTimeText text(strText);
    SCivilTime t;
    bool bForm = ReadDate(text, t);
    if (bForm && (text.Take('T') || text.Take(' '))) {
        bForm = text.Digits(2, t.nHour) && text.Take(':') && text.Digits(2, t.nMinute);
        // Seconds are optional, and a fraction is accepted only after them.
        if (bForm && text.Take(':')) {
            bForm = text.Digits(2, t.nSecond);
            if (bForm && text.Take('.'))
                bForm = ReadFraction(text, t.nMs);
        }
    }
    long long llZoneMinutes = 0;
    // A zone may also follow a bare date, which then means midnight in that zone.
    if (bForm && !text.AtEnd()) {
        if (text.Take('Z')) {
            // UTC
        } else if (text.Peek() == '+' || text.Peek() == '-') {
            const bool bWest = text.Take('-');
            if (!bWest)
                text.Take('+');
            unsigned nHours = 0, nMinutes = 0;
            bForm = text.Digits(2, nHours);
            if (bForm && !text.AtEnd()) {
                // The colon is optional, so its result is ignored; "+01", "+0100" and "+01:00"
                // mean the same.
                text.Take(':');
                bForm = text.Digits(2, nMinutes);
            }
            bForm = bForm && nHours <= 23 && nMinutes <= 59;
            llZoneMinutes = (bWest ? -1 : 1) * static_cast<long long>(nHours * 60 + nMinutes);
        } else {
            bForm = false;
        }
    }
    if (!bForm || !text.AtEnd() || !Valid(t)) {
        strError = "'" + strText + "' is no time: use 2026-12-18, 2026-12-18T22:31 or 2026-12-18T22:31:05Z";
        return false;
    }
    // Local time is ahead of UTC by the offset, so it is subtracted: 22:31+01:00 is 21:31 UTC.
    llMs = MsOf(t) - llZoneMinutes * 60000;
    return true;
}

long long HourStart(long long llMs)
{
    long long llHour = llMs / MS_PER_HOUR;
    // Rounds down before 1970 too: -1 belongs to the hour starting at -3600000, not at 0.
    if (llMs % MS_PER_HOUR < 0)
        --llHour;
    return llHour * MS_PER_HOUR;
}

std::string HourText(long long llHourStartMs)
{
    const std::string strTime = RecordTimeText(llHourStartMs);
    return strTime.substr(0, 13) + ":00Z";
}
