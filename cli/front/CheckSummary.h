// A record check's faults in the one line that refuses a file: "2 faults,
// the first at line 7: checksum 0x12 is wrong, 0x34 expected". For the
// single-board commands and the production line alike, which both refuse a
// faulty file before anything reaches a board. Pure, any thread.
#pragma once

#include <string>

#include "HexRecordCheck.h"

// A file with no record at all says that instead: "not an Intel HEX file:
// none of its 864 lines begins with a record's ':'".
std::string FaultSummary(const CHexRecordCheck& check);

// Lines, and not one of them a record (well formed or not).
bool IsNoHexAtAll(const CHexRecordCheck& check);
