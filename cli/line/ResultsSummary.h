// What `results` answers, and the figures a gang's or a station's run ends
// with: the one model of RecordSummary.h (counted by the database's server,
// PgRecordQuery.h, or record by record as a file is read, RecordTally.h),
// shown for people (lines of label and value, a table of the groups) and
// for programs (the fields of one "results" event). Texts from records are
// shown as ShownText shows them, so that a record cannot steer the terminal.
// Pure, any thread.
#pragma once

#include <string>
#include <vector>

#include "CliJson.h"
#include "RecordSummary.h"
#include "RecordTally.h"

struct SBoardRecord;

struct SResultsAnswer {
    std::string strSource;   // the file, or the database as it may be shown (never a password)
    bool bDatabase = false;
    SRecordSummary summary;  // the filter, the grouping asked for and its groups
    // Without a grouping: the figures of each image (path and SHA-256), most boards first, then by path.
    std::vector<SRecordFigures> images;
    long long llUnreadable = 0;  // a file's lines that are no board record
};

// What a tally needs of a record of the results file; bTimed false for a
// time that cannot be read (a record written by hand).
SRecordFacts FactsOfBoardRecord(const SBoardRecord& record);
// A tally's groups by image in the order people read them: most boards first, then by path.
void SortImages(std::vector<SRecordFigures>& images);

// The figures alone, as a gang's or a station's run ends with them:
// counts, causes, yield, boards per hour, median and slowest time.
// bUnreadable: with the row of unreadable lines.
std::string ResultsFiguresText(const SRecordFigures& figures, bool bUnreadable, long long llUnreadable = 0);
// The whole answer: where from, the filter, the figures, then the images
// (no grouping) or the table of the groups.
std::string ResultsSummaryText(const SResultsAnswer& answer);
// The fields of the "results" event after event, t and step.
CJsonObject ResultsSummaryFields(const SResultsAnswer& answer);
// Of those, the yield and the rate: "yield_percent" (passed of all boards),
// "boards_per_hour", "span_duration" (null without boards or times).
CJsonObject ResultsRateFields(const SRecordFigures& figures);
