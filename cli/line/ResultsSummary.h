// The summary of a results file: the records counted as they are read (one
// at a time, so a file of any length is never held whole), then the figures
// for people (a fixed layout of label and value) and for programs (the
// fields of one "results" event). Pure, one object per thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BoardRecord.h"
#include "CliJson.h"

struct SImageTally {
    std::string strImage;   // "" for boards whose chain had no download
    std::string strSha256;
    long long llBoards = 0;
    long long llPassed = 0;
};

struct SResultsSummary {
    long long llBoards = 0;
    long long llPassed = 0;
    long long llFailed = 0;
    long long llInterrupted = 0;
    long long llUnreadable = 0;  // lines that are no board record
    std::vector<std::pair<std::string, long long>> failedByCause;  // most frequent first, then by name
    bool bHasTimes = false;       // false for no boards: no median, no slowest
    double dMedian = 0.0;         // of every board's duration; even count: the mean of the middle two
    double dSlowest = 0.0;
    std::string strSlowestPort;
    std::string strSlowestTime;
    // From the first board's start to the last one's end (each record's time
    // less its duration, and its time): the boards per hour over it, of the
    // boards whose time could be read.
    bool bHasSpan = false;
    double dSpan = 0.0;
    long long llTimed = 0;
    std::vector<SImageTally> images;  // most boards first, then by path
};

class CResultsTally {
public:
    virtual ~CResultsTally() = default;

    // A record, ended at its time (record.strTime).
    void Add(const SBoardRecord& record);
    // A board that ended at dEnd, seconds on any clock the same for every board.
    void Add(const SBoardRecord& record, double dEnd);
    void AddUnreadable() { ++m_summary.llUnreadable; }
    SResultsSummary Summary() const;

private:
    SResultsSummary m_summary;  // the counts; causes, times and images are put in order by Summary
    std::map<std::string, long long> m_causes;
    std::vector<double> m_durations;
    std::map<std::pair<std::string, std::string>, SImageTally> m_images;  // by path and SHA-256
    bool m_bTimed = false;
    long long m_llTimed = 0;
    double m_dFirstStart = 0.0;
    double m_dLastEnd = 0.0;
};

// The text for people, lines of a fixed layout; texts from the file are shown
// as ShownText shows them, so a record cannot steer the terminal.
std::string ResultsSummaryText(const std::string& strPath, const SResultsSummary& summary);
// Its figures (counts, yield, boards per hour, times) alone, as a gang's or
// a station's run ends with them; bUnreadable: with the unreadable lines.
std::string ResultsFiguresText(const SResultsSummary& summary, bool bUnreadable);
// The fields of the "results" event after event, t and step.
CJsonObject ResultsSummaryFields(const std::string& strPath, const SResultsSummary& summary);
// Of those, the yield and the rate: "yield_percent" (passed of all boards),
// "boards_per_hour", "span_duration" (null without boards or times).
CJsonObject ResultsRateFields(const SResultsSummary& summary);
