// Two answers to the same question compared field by field, with the group
// named in the message: the database's against the file reader's; and a
// report's row against the figures.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "RecordSummary.h"
#include "RecordTime.h"

// Compares a with b and carries on after a difference, so one run shows all the fields that
// differ. With bNames false, the slowest board's station, port and time and the causes of failure
// are left out.
inline void ExpectSameFigures(const SRecordFigures& a, const SRecordFigures& b, const std::string& strWhere,
                              bool bNames = true)
{
    // Adds the place and b's group to each failure reported until the function returns.
    SCOPED_TRACE(strWhere + " group '" + b.strKey + "' " + b.strSha256);
    EXPECT_EQ(a.strKey, b.strKey);
    EXPECT_EQ(a.strSha256, b.strSha256);
    EXPECT_EQ(a.llBoards, b.llBoards);
    EXPECT_EQ(a.llPassed, b.llPassed);
    EXPECT_EQ(a.llFailed, b.llFailed);
    EXPECT_EQ(a.llInterrupted, b.llInterrupted);
    EXPECT_EQ(a.llTimed, b.llTimed);
    EXPECT_EQ(a.bHasTimes, b.bHasTimes);
    // If only one side has times, the check above has already failed, and comparing the values
    // would just add noise.
    if (a.bHasTimes && b.bHasTimes) {
        // Compared as text, so that a failure prints times a person can read.
        EXPECT_EQ(RecordTimeText(a.llFirstMs), RecordTimeText(b.llFirstMs));
        EXPECT_EQ(RecordTimeText(a.llLastMs), RecordTimeText(b.llLastMs));
        EXPECT_EQ(a.dFirstStartMs, b.dFirstStartMs);
        // Computed durations may differ in their last bits between the two sides, so these three
        // get a small absolute tolerance.
        EXPECT_NEAR(a.dMedian, b.dMedian, 1e-9);
        EXPECT_NEAR(a.dSlowest, b.dSlowest, 1e-9);
        EXPECT_NEAR(a.dFastest, b.dFastest, 1e-9);
    }
    if (!bNames)
        return;
    EXPECT_EQ(a.strSlowestStation, b.strSlowestStation);
    EXPECT_EQ(a.strSlowestPort, b.strSlowestPort);
    EXPECT_EQ(a.llSlowestMs, b.llSlowestMs);
    // Leaves the function when the sizes differ, as the loop would otherwise index past the end of
    // b. The causes must also come in the same order.
    ASSERT_EQ(a.failedByCause.size(), b.failedByCause.size());
    for (std::size_t n = 0; n < a.failedByCause.size(); ++n) {
        EXPECT_EQ(a.failedByCause[n].strCause, b.failedByCause[n].strCause);
        EXPECT_EQ(a.failedByCause[n].llBoards, b.failedByCause[n].llBoards);
    }
}

inline void ExpectSameSummary(const SRecordSummary& a, const SRecordSummary& b, const std::string& strWhere)
{
    ExpectSameFigures(a.total, b.total, strWhere);
    ASSERT_EQ(a.groups.size(), b.groups.size()) << strWhere;
    // Groups are paired by position, so both sides must sort them alike; a different order shows
    // up as differing keys.
    for (std::size_t n = 0; n < a.groups.size(); ++n)
        ExpectSameFigures(a.groups[n], b.groups[n], strWhere);
}

inline void ExpectSameOverview(const SRecordOverview& a, const SRecordOverview& b)
{
    ExpectSameFigures(a.total, b.total, "overview total");
    ASSERT_EQ(a.byStation.size(), b.byStation.size());
    for (std::size_t n = 0; n < a.byStation.size(); ++n)
        ExpectSameFigures(a.byStation[n], b.byStation[n], "overview station");
    ASSERT_EQ(a.byHour.size(), b.byHour.size());
    // Hours are compared without the names and causes.
    for (std::size_t n = 0; n < a.byHour.size(); ++n)
        ExpectSameFigures(a.byHour[n], b.byHour[n], "overview hour", false);
    // Bins are matched by index alone, so their counts mean the same only when the width is equal.
    EXPECT_EQ(a.dBinWidth, b.dBinWidth);
    ASSERT_EQ(a.durations.size(), b.durations.size());
    for (std::size_t n = 0; n < a.durations.size(); ++n) {
        EXPECT_EQ(a.durations[n].llPassed, b.durations[n].llPassed) << "bin " << n;
        EXPECT_EQ(a.durations[n].llNotPassed, b.durations[n].llNotPassed) << "bin " << n;
    }
}

// A row of a report's table, as the browser's page holds it, against the figures.
inline void ExpectPageRow(const std::map<std::string, std::string>& row, const SRecordFigures& f, const std::string& strWhere)
{
    SCOPED_TRACE(strWhere);
    // Returns before at() would throw on the empty map that callers pass for a missing row.
    ASSERT_FALSE(row.empty()) << "no such row on the page";
    EXPECT_EQ(row.at("boards"), std::to_string(f.llBoards));
    EXPECT_EQ(row.at("passed"), std::to_string(f.llPassed));
    EXPECT_EQ(row.at("failed"), std::to_string(f.llFailed));
    EXPECT_EQ(row.at("interrupted"), std::to_string(f.llInterrupted));
    // Read back as a number, so "50" and "50.0" are equal, but the page must carry enough digits
    // to come within 1e-9.
    EXPECT_NEAR(std::stod(row.at("yield")), f.YieldPercent(), 1e-9);
    EXPECT_NEAR(std::stod(row.at("median")), f.dMedian, 1e-9);
    EXPECT_NEAR(std::stod(row.at("slowest")), f.dSlowest, 1e-9);
    // Checked only where the table has this column; a row without it passes.
    if (row.count("per_hour")) {
        EXPECT_NEAR(std::stod(row.at("per_hour")), f.BoardsPerHour(), 1e-9);
    }
}
