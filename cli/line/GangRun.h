// Gang mode: the command chain on several boards at once, each run by a
// process of its own (GangPool.h); and the end that gang and station mode
// share: the summary, the failed ports, the exit code.
//
// The exit code: 0 when every board passed; after an interrupt 130 (129 for
// SIGHUP, 143 for SIGTERM); otherwise the lowest exit code among the boards that did not
// pass, which is the first failure class in the documented order (1 to 7,
// then 129, 130, 143); 6 at the least when a --results record could not be
// written (or there was no room for one), 6 when standard output could not
// be written and nothing else failed.
#pragma once

#include <string>
#include <vector>

#include "CliEvents.h"
#include "CliOptions.h"

class CGangPool;
class CGangRecords;
class CGangView;

int RunGang(const CCliOptions& options);

// A refusal before any board began: its line on standard error, the result
// event, and nExit.
int RefuseGangRun(const CCliEvents& events, int nExit, const char* pszCause, const std::string& strMessage);

// What gang and station mode check before the first board: the --results
// file (and the image's facts for its records) with room for nBoards
// records, standard output. 0, or the exit code after the refusal.
int PrepareGangRun(const CCliOptions& options, const CCliEvents& events, CGangRecords& records, int nBoards);

// The end of a gang or station run, every board's process gone: the failure
// lines (LIVE form), the summary table on standard output (or with --json the
// "gang" and "result" events), the line naming the ports that did not pass.
// With a database, first the record store's bounded time to deliver what waits
// (RecordsNews.h).
int EndGangRun(const CCliEvents& events, CGangView& view, CGangPool& pool, const CGangRecords& records);
