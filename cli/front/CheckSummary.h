// A record check's faults in the one line that refuses a file: "2 faults,
// the first at line 7: checksum 0x12 is wrong, 0x34 expected". For the
// single-board commands and the production line alike, which both refuse a
// faulty file before anything reaches a board. Pure, any thread.
#pragma once

#include <string>

#include "HexRecordCheck.h"

std::string FaultSummary(const CHexRecordCheck& check);
