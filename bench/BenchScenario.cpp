/*
 * Runs one scenario as two child processes of this same executable, the board and the front end,
 * and gathers what they report into one result. The board starts first, because its first output
 * line is the device path the front end is given. The front end's output is then read line by
 * line, and its phase records also start, sample and stop the bare thread in this process. Once
 * the front end has ended, the board's input is closed, which makes it write its tap. Only then
 * are the taps loaded and the temporary files deleted.
 */
#include "BenchScenario.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BareTick.h"
#include "ChildProcess.h"

namespace {

// Splits at any run of white space, so no word is empty and a blank line gives an empty list.
std::vector<std::string> Words(const std::string& strLine)
{
    std::istringstream stream(strLine);
    std::vector<std::string> words;
    std::string strWord;
    while (stream >> strWord)
        words.push_back(strWord);
    return words;
}

// One record of the front end's output (see DriveMain.cpp).
void TakeRecord(const std::vector<std::string>& w, SScenarioResult& result, const std::string& strBarePhase,
                CBareTick& bare)
{
    // Each branch checks the word count before it indexes; a line that fits none of them is
    // ignored.
    if (w.size() >= 3 && w[0] == "phase" && w[2] == "begin") {
        if (w[1] == strBarePhase) {
            bare.Start();
            // The zero point is the start of the first window, so later checkpoints can be
            // compared with the one before.
            result.cpuPoints.push_back({0, 0, 0, 0});
        }
    } else if (w.size() >= 4 && w[0] == "cpu" && w[1] == strBarePhase) {
        std::int64_t nBareCpu = 0;
        std::int64_t nBareWall = 0;
        // Sample gives CPU before wall, while a checkpoint holds wall before CPU, so the two bare
        // values are swapped here.
        if (bare.Sample(nBareCpu, nBareWall))
            result.cpuPoints.push_back({std::stoll(w[2]), std::stoll(w[3]), nBareWall, nBareCpu});
    } else if (w.size() >= 2 && w[0] == "threads" && w[1] == strBarePhase) {
        for (std::size_t i = 2; i < w.size(); ++i)
            result.strThreads += (i > 2 ? " " : "") + w[i];
    } else if (w.size() >= 5 && w[0] == "phase" && w[2] == "end") {
        // Stopped before the phase is stored, to keep the bare thread's time close to the front
        // end's own.
        if (w[1] == strBarePhase)
            bare.Stop(result.nBareCpuNs, result.nBareWallNs);
        result.phases.push_back({w[1], std::stoll(w[3]), std::stoll(w[4])});
    } else if (w.size() >= 7 && w[0] == "download") {
        result.bDownloadEnded = w[1] == "1";
        result.nStatus = std::stoi(w[2]);
        result.nLinesSent = std::stoi(w[3]);
        result.nLinesTotal = std::stoi(w[4]);
    } else if (w.size() >= 5 && w[0] == "engine") {
        result.wakes.push_back({w[1], std::stoll(w[2]), std::stoll(w[3]), std::stoll(w[4])});
    } else if (w.size() >= 2 && w[0] == "peak") {
        result.nPeakRssKib = std::stol(w[1]);
    } else if (w.size() >= 4 && w[0] == "rss") {
        result.rss.push_back({std::stol(w[1]), std::stol(w[2]), std::stoi(w[3])});
    }
}

// strace on the PATH, or empty.
std::string FindStrace()
{
    const char* pPath = std::getenv("PATH");
    std::istringstream dirs(pPath ? pPath : "");
    std::string strDir;
    while (std::getline(dirs, strDir, ':')) {
        // An empty PATH entry means the current folder: "/usr/bin::/bin" tries ./strace second.
        const std::string strExe = (strDir.empty() ? "." : strDir) + "/strace";
        if (access(strExe.c_str(), X_OK) == 0)
            return strExe;
    }
    return std::string();
}

// The calls of strace -c's summary: its "total" line's fourth column.
long long StraceTotal(const std::string& strFile)
{
    std::ifstream in(strFile);
    std::string strLine;
    long long nTotal = -1;
    while (std::getline(in, strLine)) {
        const std::vector<std::string> w = Words(strLine);
        // The errors column may be blank, so five words are enough: "100.00 0.012 3 4021 total"
        // gives 4021. Without such a line the result stays -1.
        if (w.size() >= 5 && w.back() == "total")
            nTotal = std::stoll(w[3]);
    }
    return nTotal;
}

}  // namespace

// The first match, or null. The pointer is into this result's own list, so it lasts only as long
// as that list is unchanged.
const SScenarioResult::SWakes* SScenarioResult::Wakes(const std::string& strPhase) const
{
    for (const SWakes& w : wakes) {
        if (w.strPhase == strPhase)
            return &w;
    }
    return nullptr;
}

const SScenarioResult::SPhase* SScenarioResult::Phase(const std::string& strName) const
{
    for (const SPhase& phase : phases) {
        if (phase.strName == strName)
            return &phase;
    }
    return nullptr;
}

// Reports failure through bOk and strError. The two early returns, for a child that did not start,
// leave the elapsed time at 0.
SScenarioResult RunScenario(const std::string& strWorkDir, const SScenario& scenario)
{
    SScenarioResult result;
    const auto start = std::chrono::steady_clock::now();
    const std::string strSelf = SelfPath();
    const std::string strBoardTap = strWorkDir + "/" + scenario.strName + ".board.tap";
    const std::string strEngineTap = strWorkDir + "/" + scenario.strName + ".engine.tap";

    std::vector<std::string> boardArgs{strSelf, "board"};
    if (scenario.bTap) {
        boardArgs.push_back("--tap");
        boardArgs.push_back(strBoardTap);
    }
    boardArgs.insert(boardArgs.end(), scenario.boardArgs.begin(), scenario.boardArgs.end());
    // Both roles read their records from a pipe and keep the parent's standard
    // error; the board stops when its standard input ends.
    SChildOptions io;
    io.in.eIo = EChildIo::PIPE;
    io.err.eIo = EChildIo::INHERIT;
    CChildProcess board;
    std::string strSlave;
    // An empty first line counts as a failed start too, as the front end would have no port to
    // open.
    if (!board.Start(boardArgs, io) || !board.ReadLine(strSlave, std::chrono::seconds(5)) || strSlave.empty()) {
        result.strError = "the board did not start";
        return result;
    }

    const std::string strStraceOut = strWorkDir + "/" + scenario.strName + ".strace";
    const std::string strStrace = scenario.bCountSyscalls ? FindStrace() : std::string();
    std::vector<std::string> driveArgs;
    // strace goes in front of the command, with its summary sent to a file to keep it off the
    // shared standard error. When it is not found the front end runs directly and nSyscalls stays
    // -1.
    if (!strStrace.empty())
        driveArgs = {strStrace, "-f", "-c", "-o", strStraceOut};
    driveArgs.insert(driveArgs.end(), {strSelf, "drive", "--port", strSlave});
    if (scenario.bTap) {
        driveArgs.push_back("--tap");
        driveArgs.push_back(strEngineTap);
    }
    driveArgs.insert(driveArgs.end(), scenario.driveArgs.begin(), scenario.driveArgs.end());
    CChildProcess drive;
    if (!drive.Start(driveArgs, io)) {
        result.strError = "the front end did not start";
        return result;
    }
    CBareTick bare;
    // One deadline for all the output, not a limit per line: each read gets only the time that is
    // left.
    const auto deadline = std::chrono::steady_clock::now() + scenario.timeout;
    std::string strLine;
    bool bTimedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !drive.ReadLine(strLine, left, &bTimedOut))
            break;
        TakeRecord(Words(strLine), result, scenario.strBarePhase, bare);
    }
    std::int64_t nIgnored = 0;
    // A nonzero wall time means the phase's end already stopped the thread and stored its figures;
    // the second Stop must not overwrite them. If the output broke off within the phase, the
    // figures are taken here.
    if (result.nBareWallNs == 0)
        bare.Stop(result.nBareCpuNs, result.nBareWallNs);
    else
        bare.Stop(nIgnored, nIgnored);

    // A front end that timed out is not waited for.
    const bool bDriveEnded = !bTimedOut && drive.WaitFor(std::chrono::seconds(10));
    // Comes after the wait for the front end, which needs the board on the line until it has
    // finished.
    board.CloseInput();
    const bool bBoardEnded = board.WaitFor(std::chrono::seconds(10));

    // Only the first cause is reported, the front end's before the board's. The taps are read
    // last, when both processes have exited with 0 and the files are complete.
    if (bTimedOut) {
        result.strError = "the front end did not finish in time";
    } else if (!bDriveEnded || !drive.Exit().Exited(0)) {
        result.strError = "the front end failed";
    } else if (!bBoardEnded || !board.Exit().Exited(0)) {
        result.strError = "the board failed";
    } else if (scenario.bTap && (!CWireTap::Load(strBoardTap, result.boardTap) ||
                                 !CWireTap::Load(strEngineTap, result.engineTap))) {
        result.strError = "the tapped line could not be read";
    } else {
        result.bOk = true;
    }
    // Done for failed runs as well, so that no file stays behind in the work folder.
    if (!strStrace.empty()) {
        result.nSyscalls = StraceTotal(strStraceOut);
        std::remove(strStraceOut.c_str());
    }
    std::remove(strBoardTap.c_str());
    std::remove(strEngineTap.c_str());
    result.dElapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
