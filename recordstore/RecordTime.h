// Times of board records: milliseconds since 1970 UTC, and the text forms
// records and people use. Pure functions, any thread.
#pragma once

#include <string>

// A record's time, exactly "2026-12-18T22:31:05.123Z" (the form a station
// writes). False for anything else, or a date that does not exist.
bool ParseRecordTime(const std::string& strText, long long& llMs);
// The record form of a time.
std::string RecordTimeText(long long llMs);

// A bound for a question (--since, --until): a date "2026-12-18", or a date
// and time "2026-12-18T22:31", "...:05", "...:05.123", with "T" or a space
// between; with a zone "Z" or "+01:00" / "-0500", else UTC (the records'
// own zone). False with strError for anything else.
bool ParseTimeBound(const std::string& strText, long long& llMs, std::string& strError);

// The start of the UTC hour of a time, and its text "2026-12-18T22:00Z".
long long HourStart(long long llMs);
std::string HourText(long long llHourStartMs);
