/*
 * Words a record check as one line: FaultSummary first asks IsNoHexAtAll, and otherwise gives the
 * number of errors and the place of the first.
 */
#include "CheckSummary.h"

std::string FaultSummary(const CHexRecordCheck& check)
{
    if (IsNoHexAtAll(check)) {
        const int nLines = check.LineCount();
        return "not an Intel HEX file: " + (nLines == 1 ? std::string("its one line does not begin")
                                                        : "none of its " + std::to_string(nLines) + " lines begins") +
               " with a record's ':'";
    }
    const int nErrors = check.ErrorCount();
    std::string strText = std::to_string(nErrors) + (nErrors == 1 ? " fault" : " faults");
    // Findings without bError are passed over, even if they come first.
    for (const SHexFinding& finding : check.Findings()) {
        if (finding.bError) {
            strText += (nErrors == 1 ? ", at line " : ", the first at line ") + std::to_string(finding.nLine) +
                       ": " + finding.strText;
            break;
        }
    }
    return strText;
}

bool IsNoHexAtAll(const CHexRecordCheck& check)
{
    // An empty file is not this case: it has no lines.
    return check.LineCount() > 0 && check.RecordLineCount() == 0;
}
