// The answers to questions over board records, as plain figures: what a
// text printer, --json and the HTML report all show. The database fills
// them (PgRecordQuery.h, the server does the counting) and so does a reader
// of a results file (RecordTally.h); both follow the rules written here.
//
//   boards          records that match the filter
//   passed, failed, interrupted   by their result
//   yield %         passed of boards
//   boards per hour the boards over the span from the first board's start
//                   (its time less its duration) to the last board's end (its
//                   time): the pauses between boards count, as they do on a
//                   line; of the boards whose time is known (a file's record
//                   may lack one); none for a span of 0
//   median, slowest of the boards' durations (an even count's median is the
//                   mean of the middle two); of equally slow boards the
//                   earliest is named
//   failures by cause  the failed boards (not the interrupted) by cause,
//                   most first, then by name
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class ERecordGrouping { BY_NONE, BY_STATION, BY_IMAGE, BY_HOUR, BY_CAUSE };

// "station", "image", "hour", "cause" (and "none"); false for another word.
bool ParseRecordGrouping(const std::string& strWord, ERecordGrouping& eBy);
const char* RecordGroupingName(ERecordGrouping eBy);

struct SRecordFilter {
    std::optional<long long> optSinceMs;    // time >= since
    std::optional<long long> optUntilMs;    // time < until
    std::optional<std::string> optStation;  // this station exactly
    std::optional<std::string> optImage;    // this image path exactly

    bool Matches(long long llTimeMs, const std::string& strStation, const std::string& strImage) const;
};

struct SCauseCount {
    std::string strCause;
    long long llBoards = 0;
};

struct SRecordFigures {
    std::string strKey;     // the group: a station, an image's path, an hour "2026-12-18T22:00Z" ("" for boards
                            // without a time), a cause; "" for all
    std::string strSha256;  // grouped by image: the image's SHA-256 (one path may have held several images)
    long long llBoards = 0;
    long long llPassed = 0;
    long long llFailed = 0;
    long long llInterrupted = 0;
    long long llTimed = 0;       // boards whose time is known (a database's: all)
    long long llFirstMs = 0;     // the earliest board's time (ms since 1970 UTC), of the timed
    long long llLastMs = 0;      // the latest board's
    double dFirstStartMs = 0;    // the earliest start: a timed board's time less its duration
    bool bHasTimes = false;      // false for no boards: no median, no slowest
    double dMedian = 0;          // seconds
    double dFastest = 0;         // seconds
    double dSlowest = 0;         // seconds
    std::string strSlowestStation;
    std::string strSlowestPort;
    long long llSlowestMs = 0;   // the slowest board's time; -1 when a file's record had none
    std::vector<SCauseCount> failedByCause;

    double YieldPercent() const { return llBoards ? 100.0 * static_cast<double>(llPassed) / llBoards : 0.0; }
    // From the first start to the last end, seconds; 0 without timed boards.
    double SpanSeconds() const { return llTimed ? (static_cast<double>(llLastMs) - dFirstStartMs) / 1000.0 : 0.0; }
    bool HasRate() const { return SpanSeconds() > 0; }
    double BoardsPerHour() const { return HasRate() ? static_cast<double>(llTimed) * 3600.0 / SpanSeconds() : 0.0; }
};

struct SRecordSummary {
    SRecordFilter filter;
    ERecordGrouping eBy = ERecordGrouping::BY_NONE;
    SRecordFigures total;
    std::vector<SRecordFigures> groups;  // by key (hours in time order), then SHA-256
};

// The boards whose duration is at least dFrom and less than dFrom plus the width.
struct SDurationBin {
    double dFrom = 0;
    long long llPassed = 0;
    long long llNotPassed = 0;
};

// What the HTML report shows: the whole, each station, each hour (their
// figures without causes and without the slowest board's name), and the
// boards' durations in bins from the fastest board's up to the slowest's.
struct SRecordOverview {
    std::string strSource;  // the file or the database as shown to people (never a password)
    SRecordFilter filter;
    long long llMadeMs = 0;
    SRecordFigures total;
    std::vector<SRecordFigures> byStation;
    std::vector<SRecordFigures> byHour;
    double dBinWidth = 0;
    std::vector<SDurationBin> durations;
};

// A round bin width (1, 2 or 5 times a power of ten seconds) that cuts a
// span of durations into fewer than 24 bins; 1 for no span at all.
double DurationBinWidth(double dSpan);
// Sets the overview's bin width from its total's fastest and slowest board,
// and its bins, empty, from the fastest's bin to the slowest's.
void PlanDurationBins(SRecordOverview& overview);
// The bin of a duration within the planned ones: floor(duration / width)
// less the first bin's; -1 outside them.
long long DurationBinIndex(const SRecordOverview& overview, double dSeconds);
long long DurationBinOf(double dSeconds, double dWidth);

// Failures by cause in the documented order.
void SortCauses(std::vector<SCauseCount>& causes);
