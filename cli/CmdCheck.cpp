// check FILE: every record of a HEX file, read as the download reads it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "HexFile.h"
#include "Text.h"

namespace {

std::string ReadProblem(const char* szNarrow)
{
    if (szNarrow[0] == '\0')
        return "the path cannot be used (longer than 511 bytes, or not UTF-8)";
    struct stat st {};
    if (stat(szNarrow, &st) != 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    std::FILE* pFile = std::fopen(szNarrow, "r");
    if (!pFile)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    std::fclose(pFile);
    return "cannot be read";
}

}  // namespace

bool CheckHexFile(const std::string& strFile, CHexRecordCheck& check, std::string& strProblem)
{
    // The same conversion and reader as the download, so that the file checked
    // is the file sent, piece by piece.
    char szPath[NARROW_BUFFER_SIZE];
    const bool bPathOk = ToNarrowPath(FromUtf8(strFile), szPath) && strFile == szPath;
    if (!bPathOk)
        szPath[0] = '\0';
    CHexFile file;
    if (!bPathOk || !file.Open(szPath)) {
        strProblem = ReadProblem(szPath);
        return false;
    }
    WString strLine;
    for (;;) {
        strLine.clear();
        if (!file.ReadLine(strLine))
            break;
        check.AddPiece(ToBytes(strLine));
    }
    file.Close();
    check.Finish();
    return true;
}

void PrintFindings(const std::string& strFile, const CHexRecordCheck& check, bool bWarnings)
{
    int nShown = 0;
    for (const SHexFinding& finding : check.Findings()) {
        if (!finding.bError && !bWarnings)
            continue;
        std::fprintf(stderr, "%s:%d: %s: %s\n", strFile.c_str(), finding.nLine,
                     finding.bError ? "error" : "warning", finding.strText.c_str());
        ++nShown;
    }
    const int nAll = check.ErrorCount() + (bWarnings ? check.WarningCount() : 0);
    if (nAll > nShown)
        std::fprintf(stderr, "%s: %d more findings not shown\n", strFile.c_str(), nAll - nShown);
}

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

int RunCheck(CCliSession& session, const SCliStep& step)
{
    const std::string strWhat = CommandText(session, step, false);
    CHexRecordCheck check;
    std::string strProblem;
    if (!CheckHexFile(step.strFile, check, strProblem))
        return session.Fail(CLI_EXIT_HEX_FILE, strWhat, "the file " + strProblem, false);

    PrintFindings(step.strFile, check, !session.Options().m_bQuiet);
    if (check.ErrorCount() > 0)
        return session.Fail(CLI_EXIT_HEX_FILE, strWhat, FaultSummary(check), false);
    session.Info("check " + step.strFile + ": " + std::to_string(check.RecordCount()) + " records, " +
                 std::to_string(check.DataBytes()) + " data bytes, " + std::to_string(check.WarningCount()) +
                 (check.WarningCount() == 1 ? " warning" : " warnings") + ", no faults");
    return CLI_EXIT_OK;
}
