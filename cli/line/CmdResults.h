// results FILE: the summary of a results file (ResultsSummary.h) on standard
// output, or with --json the events session, start, results, end, result.
// The file is streamed in pieces, never loaded whole; a line that is no board
// record is counted and named on standard error ("FILE:LINE: ..."), not
// fatal. A file that cannot be read: exit 4 with one line on standard error.
// Ctrl-C is honoured between two pieces. Main thread only.
#pragma once

#include <string>

int RunResultsSummary(const std::string& strPath, bool bJson);
