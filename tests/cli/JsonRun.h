// The whole standard output of a quorvane-cli --json run, read line by line
// with the strict reader (JsonLine.h) and held against the rules the README
// gives for the events: the order of session, start ... end, result; the
// fields and fixed values of each; progress at most every 0.1 s; the result
// agreeing with the exit status.
#pragma once

#include <string>
#include <vector>

#include "JsonLine.h"

struct SJsonRun {
    std::vector<CJsonLine> events;
    std::string strProblems;  // one line per broken rule; empty when all hold

    // The events of one kind, in order.
    std::vector<const CJsonLine*> Of(const std::string& strEvent) const;
};

SJsonRun ReadJsonRun(const std::string& strOut, int nExit);
