#include "GangRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "BoardArgs.h"
#include "CheckSummary.h"
#include "CheckedFile.h"
#include "CliCauses.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "GangPool.h"
#include "GangPortCheck.h"
#include "GangRecords.h"
#include "GangView.h"
#include "PathResolve.h"
#include "PortNames.h"
#include "QvVersion.h"
#include "ResultsSummary.h"
#include "ShownText.h"
#include "Text.h"

namespace {

constexpr int TURN_MS = 50;

// What a port name stands for, to tell two names of one device: COMn mapped,
// links and "." resolved; the name itself when it resolves to nothing.
std::string DeviceOf(const std::string& strPort)
{
    // A name that is no UTF-8 is no COMn and resolves as it is.
    const std::string strPath = IsUtf8(strPort) ? PortDevicePath(strPort) : strPort;
    const std::string strReal = ResolvedPath(strPath);
    return strReal.empty() ? strPath : strReal;
}

// Each device once: "" or why not.
std::string DuplicatePort(const std::vector<std::string>& ports)
{
    std::map<std::string, std::string> seen;  // device -> the port that named it first
    for (const std::string& strPort : ports) {
        const std::string strDevice = DeviceOf(strPort);
        const auto [it, bNew] = seen.emplace(strDevice, strPort);
        if (bNew)
            continue;
        if (it->second == strPort)
            return "the port " + strPort + " is given twice";
        return "the ports " + it->second + " and " + strPort + " are one device (" + strDevice + ")";
    }
    return std::string();
}

// Every board's --log file can be opened, and no two boards share one.
std::string CheckLogFiles(const std::vector<std::string>& ports, const std::string& strLog)
{
    if (strLog.empty())
        return std::string();
    std::map<std::string, std::string> files;
    for (const std::string& strPort : ports) {
        const std::string strFile = BoardLogFile(strLog, strPort);
        const auto [it, bNew] = files.emplace(strFile, strPort);
        if (!bNew)
            return "--log " + strLog + ": the ports " + it->second + " and " + strPort + " would share " + strFile;
        std::FILE* pFile = std::fopen(strFile.c_str(), "ae");
        if (!pFile)
            return "--log " + strLog + ": the file " + strFile + " cannot be opened (" + std::strerror(errno) + ")";
        std::fclose(pFile);
    }
    return std::string();
}

std::string PortList(const std::vector<std::string>& ports)
{
    std::string strList;
    for (const std::string& strPort : ports)
        strList += (strList.empty() ? "" : ", ") + CGangView::Shown(strPort);
    return strList;
}

// Every file of the chain, checked once before any board begins: a file no
// board could be sent fails the whole run at once, with one line, instead of
// once for every board (each board's own process checks it again and sends
// the very file it checked). "" when all are fine; otherwise the failure line.
std::string CheckGangFiles(const CCliOptions& options, int& nExit, const char*& pszCause)
{
    for (const SCliStep& step : options.m_steps) {
        if (step.strFile.empty())
            continue;
        CCheckedFile file;
        CHexRecordCheck check;
        std::string strProblem;
        const std::string strWhat = std::string(step.Name()) + " " + step.strFile;
        switch (file.Open(step.strFile, check, strProblem, IsInterrupted)) {
        case ECheckResult::INTERRUPTED:
            nExit = InterruptExitCode();
            pszCause = CLI_CAUSE_INTERRUPTED;
            return strWhat + ": interrupted while the file was checked";
        case ECheckResult::UNREADABLE:
            nExit = CLI_EXIT_HEX_FILE;
            pszCause = CLI_CAUSE_FILE;
            return strWhat + ": the file " + strProblem;
        case ECheckResult::CHECKED:
            if (check.ErrorCount() > 0 && !options.m_bForce) {
                nExit = CLI_EXIT_HEX_FILE;
                pszCause = CLI_CAUSE_FILE_CHECK;
                return strWhat + ": " + FaultSummary(check) + "; nothing sent (--force sends it all the same)";
            }
            break;
        }
    }
    return std::string();
}

}  // namespace

int RefuseGangRun(const CCliEvents& events, int nExit, const char* pszCause, const std::string& strMessage)
{
    WriteMessage("quorvane-cli: " + CGangView::Shown(strMessage) + "\n");
    events.Result(nExit, pszCause, CGangView::Shown(strMessage), 0);
    return nExit;
}

int PrepareGangRun(const CCliOptions& options, const CCliEvents& events, CGangRecords& records, int nBoards)
{
    std::string strError;
    if (!records.Prepare(strError)) {
        return RefuseGangRun(events, CLI_EXIT_USAGE, CLI_CAUSE_RESULTS_FILE,
                             "--results " + records.Shown() + ": " + strError);
    }
    if (!records.Warning().empty())
        WriteMessage("quorvane-cli: " + records.Warning() + "\n");
    // No board is flashed that could not be recorded.
    if (!records.RoomFor(nBoards, strError))
        return RefuseGangRun(events, CLI_EXIT_OUTPUT, CLI_CAUSE_RESULTS_FILE, strError + "; no board was begun");
    int nFileExit = CLI_EXIT_OK;
    const char* pszFileCause = CLI_CAUSE_NONE;
    if (const std::string strFile = CheckGangFiles(options, nFileExit, pszFileCause); !strFile.empty())
        return RefuseGangRun(events, nFileExit, pszFileCause, strFile);
    // Events that cannot be written must not let the boards be programmed unseen.
    if (OutputFailed()) {
        return RefuseGangRun(events, CLI_EXIT_OUTPUT, CLI_CAUSE_OUTPUT,
                             "standard output cannot be written (" + OutputProblem() + ")");
    }
    return CLI_EXIT_OK;
}

int RunGang(const CCliOptions& options)
{
    InstallParentInterruptHandlers();
    CCliEvents events(options.m_bJson);
    events.Session(QV_VERSION, "gang");
    const std::vector<std::string> ports = CliGangPorts(options);
    if (const std::string strDuplicate = DuplicatePort(ports); !strDuplicate.empty())
        return RefuseGangRun(events, CLI_EXIT_USAGE, CLI_CAUSE_USAGE, strDuplicate);
    for (const std::string& strPort : ports) {
        if (const std::string strMistake = GangPortMistake(strPort); !strMistake.empty())
            return RefuseGangRun(events, CLI_EXIT_PORT, CLI_CAUSE_PORT_OPEN,
                                 "--port " + strPort + ": " + strMistake + "; no board was begun");
    }
    if (const std::string strLog = CheckLogFiles(ports, options.m_strLogFile); !strLog.empty())
        return RefuseGangRun(events, CLI_EXIT_USAGE, CLI_CAUSE_LOG_FILE, strLog);
    CGangRecords records(options);
    if (const int nExit = PrepareGangRun(options, events, records, static_cast<int>(ports.size())))
        return nExit;

    CGangView view(options, true);
    CGangPool pool(options, events, view, records);
    for (const std::string& strPort : ports)
        pool.Add(strPort);
    while (pool.Running() > 0) {
        if (IsInterrupted())
            pool.StopAll(InterruptExitCode());
        bool bUnused = false;
        pool.Turn(TURN_MS, -1, bUnused);
        view.SetHeader(pool.News().Waiting());
        view.Draw(pool.Boards());
    }
    return EndGangRun(events, view, pool, records);
}

int EndGangRun(const CCliEvents& events, CGangView& view, CGangPool& pool, const CGangRecords& records)
{
    view.Close(pool.Boards());
    // What waits for the database gets its chance; what stays is safe in the spool.
    pool.News().Finish();
    int nExit = CLI_EXIT_OK;
    std::string strCause = CLI_CAUSE_NONE;
    int nBoards = 0, nPassed = 0, nFailed = 0, nInterrupted = 0, nLastStep = 0;
    std::vector<std::string> notPassed;
    for (const auto& pBoard : pool.Boards()) {
        const CBoardState& state = pBoard->m_state;
        if (!pBoard->m_bEnded)
            continue;
        ++nBoards;
        nLastStep = std::max(nLastStep, state.Step());
        if (state.Result() == EBoardResult::PASSED) {
            ++nPassed;
            continue;
        }
        ++(state.Result() == EBoardResult::INTERRUPTED ? nInterrupted : nFailed);
        notPassed.push_back(pBoard->m_strPort);
        if (nExit == CLI_EXIT_OK || (state.Exit() != CLI_EXIT_OK && state.Exit() < nExit)) {
            nExit = state.Exit();
            strCause = state.Cause();
        }
        // The live lines showed only the cause: the failure line itself comes now.
        if (view.Form() == EGangView::LIVE)
            WriteMessage("quorvane-cli: " + CGangView::Shown(state.Message()) + "\n");
    }
    // The boards' own ends, then what the run could not keep (its records,
    // its output), then an interrupt: each raises the exit code by its own
    // rule, and the message says what happened, nothing that did not.
    std::vector<std::string> said;
    if (!notPassed.empty()) {
        said.push_back(std::to_string(notPassed.size()) + " of " + std::to_string(nBoards) + " boards " +
                       (nFailed > 0 ? "failed" : "were interrupted") + ": " + PortList(notPassed));
    }
    if (records.WriteFailed()) {
        if (nExit < CLI_EXIT_OUTPUT) {
            nExit = CLI_EXIT_OUTPUT;
            strCause = CLI_CAUSE_RESULTS_FILE;
        }
        const int nUnwritten = records.Unwritten();
        if (nUnwritten > 0)
            said.push_back(std::to_string(nUnwritten) + (nUnwritten == 1 ? " record was" : " records were") +
                           " not written: " + records.Problem());
        else
            said.push_back(records.Problem() + "; no more boards were begun");
    }
    if (OutputFailed()) {
        if (nExit == CLI_EXIT_OK) {
            nExit = CLI_EXIT_OUTPUT;
            strCause = CLI_CAUSE_OUTPUT;
        }
        said.push_back("standard output could not be written (" + OutputProblem() + ")");
    }
    if (IsInterrupted()) {
        nExit = InterruptExitCode();
        strCause = CLI_CAUSE_INTERRUPTED;
        said.insert(said.begin(), InterruptText());
    }
    std::string strMessage;
    for (const std::string& strPart : said)
        strMessage += (strMessage.empty() ? "" : "; ") + strPart;

    if (events.IsOn()) {
        CJsonObject gang = events.Begin("gang");
        gang.Int("boards", nBoards).Int("passed", nPassed).Int("failed", nFailed).Int("interrupted", nInterrupted);
        gang.StrList("not_passed", notPassed).Append(ResultsRateFields(CGangView::Summary(pool.Boards())));
        events.Emit(gang);
    } else {
        WriteOutput(CGangView::SummaryTable(pool.Boards()));
    }
    if (!strMessage.empty())
        WriteMessage("quorvane-cli: " + strMessage + "\n");
    events.Result(nExit, strCause, strMessage, nLastStep);
    // The table or the last events may be what could not be written.
    if (nExit == CLI_EXIT_OK && OutputFailed())
        return CLI_EXIT_OUTPUT;
    return nExit;
}
