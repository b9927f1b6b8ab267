// The report people look at: one self-contained HTML page made from an
// overview (RecordSummary.h), whoever counted it. Charts as inline SVG
// (yield per hour, failures by cause, time per board, the stations side by
// side), the tables below them. No script, no font, no file from elsewhere;
// a Content-Security-Policy forbids the page any fetch. Every text that
// came from records (stations, ports, images, causes) is escaped.
//
// Each table cell with a figure carries data-field (boards, passed, failed,
// interrupted, yield, per_hour, median, slowest) and its row data-key, so
// programs can read the numbers back.
#pragma once

#include <string>

#include "RecordSummary.h"

std::string RecordReportHtml(const SRecordOverview& overview);

// Written to FILE.tmp and renamed over FILE, so a reader never sees half a
// page. False with strError naming the file and the reason.
bool WriteRecordReportHtml(const std::string& strPath, const SRecordOverview& overview, std::string& strError);
