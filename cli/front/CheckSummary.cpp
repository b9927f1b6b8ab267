#include "CheckSummary.h"

std::string FaultSummary(const CHexRecordCheck& check)
{
    const int nErrors = check.ErrorCount();
    std::string strText = std::to_string(nErrors) + (nErrors == 1 ? " fault" : " faults");
    for (const SHexFinding& finding : check.Findings()) {
        if (finding.bError) {
            strText += (nErrors == 1 ? ", at line " : ", the first at line ") + std::to_string(finding.nLine) +
                       ": " + finding.strText;
            break;
        }
    }
    return strText;
}
