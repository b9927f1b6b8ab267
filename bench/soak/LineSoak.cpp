/*
 * Flashes gangs of four simulated boards with the command line tool and judges whether its exit,
 * its records and the boards' memories agree. A round draws faults for its boards, plugs them into
 * a rack, runs the tool on all their ports and may send it Ctrl-C. It then unplugs the boards and
 * checks every board's dump and record against the exit its fault should give. An empty strWhy
 * means the round was right; anything else becomes the reason printed with WRONG.
 */
#include "LineSoak.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BoardRack.h"
#include "HexImage.h"
#include "LineRun.h"

namespace {

constexpr int BOARDS = 4;
constexpr int LINES = 120;
constexpr int RECORD_BYTES = 16;

// A fault is drawn by index from the table below, and its exit is compared both with the board's
// own record and with the exit of the whole run.
struct SBoardFault {
    const char* pszFlag;  // nullptr: a good board
    bool bAtLine;         // the flag takes the line it strikes at
    int nExit;            // what the board's run must end with
};

const SBoardFault FAULTS[] = {
    {"--reply-char", true, 5},
    {"--silent-after", true, 3},
    {"--hangup-after", true, 2},
    {"--deaf", false, 3},
};

struct SRound {
    int nFaults = 0;
    bool bInterrupt = false;
    int nInterruptMs = 0;
    std::vector<int> exits;  // per board: 0, or the exit its fault must give
};

// The verdict is derived from strWhy alone, so a caller that finds something wrong must put a
// reason there.
std::string RoundLine(int nRound, const SRound& round, const SCliRun& run, int nExpected, int nPassed, int nGood,
                      int nBad, std::size_t nRecords, const std::string& strWhy)
{
    char szLine[512];
    std::snprintf(szLine, sizeof szLine,
                  "L %d boards=%d faults=%d interrupted=%d exit=%d expected=%d passed=%d good=%d bad=%d "
                  "records=%zu ms=%.0f verdict=%s why=%s\n",
                  nRound, BOARDS, round.nFaults, round.bInterrupt ? 1 : 0, run.nExit, nExpected, nPassed, nGood,
                  nBad, nRecords, run.dWallS * 1000, strWhy.empty() ? "ok" : "WRONG",
                  strWhy.empty() ? "-" : strWhy.c_str());
    return szLine;
}

}  // namespace

int RunLineSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char szDir[] = "/tmp/quorvane-line-soak-XXXXXX";
    if (!mkdtemp(szDir))
        return 1;
    const std::string strDir = szDir;
    const std::string strImage = strDir + "/line.hex";
    SHexImageInfo info;
    if (!WriteHexImage(strImage, LINES, RECORD_BYTES, info))
        return 1;
    // Built from the same line count and record size as the file, which is what makes the boards'
    // dumps comparable with it.
    const std::vector<unsigned char> expected = HexImageFlash(LINES, RECORD_BYTES);

    for (int nRound = nFrom; nRound < nTo; ++nRound) {
        std::mt19937 random(nSeed * 7919u + static_cast<unsigned>(nRound));
        const std::string strRoundDir = strDir + "/round-" + std::to_string(nRound);
        mkdir(strRoundDir.c_str(), 0755);
        SRound round;
        CBoardRack rack(strRoundDir);
        std::vector<std::string> ports;
        std::string strWhy;
        for (int i = 0; i < BOARDS && strWhy.empty(); ++i) {
            std::vector<std::string> args;
            int nExit = 0;
            if (random() % 10 < 3) {
                const SBoardFault& fault = FAULTS[random() % (sizeof FAULTS / sizeof FAULTS[0])];
                const std::string strLine = std::to_string(2 + random() % (LINES - 10));
                args.push_back(fault.pszFlag);
                if (fault.bAtLine)
                    args.push_back(std::string(fault.pszFlag) == "--reply-char" ? strLine + ":C" : strLine);
                nExit = fault.nExit;
                ++round.nFaults;
            }
            // Pushed for good boards too, as 0, so that exits[i] belongs to the rack's board i.
            round.exits.push_back(nExit);
            if (!rack.Plug("board-" + std::to_string(i + 1), args))
                strWhy = "board-did-not-start";
            else
                ports.push_back(rack.Board(static_cast<std::size_t>(i)).strLink);
        }
        round.bInterrupt = random() % 8 == 0;
        round.nInterruptMs = 20 + static_cast<int>(random() % 300);
        // A round whose rack did not come up is printed as WRONG without running the tool, and the
        // soak goes on with the next.
        if (!strWhy.empty()) {
            std::fputs(RoundLine(nRound, round, SCliRun(), 0, 0, 0, 0, 0, strWhy).c_str(), pOut);
            std::fflush(pOut);
            continue;
        }

        const std::string strResults = strRoundDir + "/results.jsonl";
        const auto start = std::chrono::steady_clock::now();
        bool bSignalled = false;
        // The callback is polled while the tool runs and sends SIGINT once, when the drawn delay
        // has passed. If the tool ends sooner no signal is sent, so the checks below go by
        // bSignalled and not by bInterrupt.
        const SCliRun run = RunCli(
            {"--port", JoinPorts(ports), "--timeout", "2", "--results", strResults, "flash", strImage},
            std::chrono::seconds(60), [&](CChildProcess& cli) {
                if (round.bInterrupt && !bSignalled &&
                    std::chrono::steady_clock::now() - start > std::chrono::milliseconds(round.nInterruptMs)) {
                    cli.Signal(SIGINT);
                    bSignalled = true;
                }
            });
        rack.UnplugAll();

        // What the run must end with: Ctrl-C, or the lowest exit of a faulty board.
        int nExpected = 0;
        // Good boards hold 0 and are skipped, or they would always be the minimum: exits 0, 5, 3,
        // 0 give 3.
        for (int nExit : round.exits) {
            if (nExit != 0)
                nExpected = nExpected == 0 ? nExit : std::min(nExpected, nExit);
        }
        const std::vector<SBoardRecord> records = ReadRecords(strResults);
        // The pointers lead into records, which must outlive the map and stay unchanged. If a port
        // has two records, the later one counts.
        std::map<std::string, const SBoardRecord*> byPort;
        for (const SBoardRecord& record : records)
            byPort[record.strPort] = &record;
        int nPassed = 0, nGood = 0, nBad = 0;
        for (std::size_t i = 0; i < rack.Size(); ++i) {
            const bool bExact = ReadBytes(rack.Board(i).strDump) == expected;
            const auto it = byPort.find(rack.Board(i).strLink);
            if (it == byPort.end()) {
                strWhy = "no-record-for-board-" + std::to_string(i + 1);
                continue;
            }
            const SBoardRecord& record = *it->second;
            if (record.strResult == "passed") {
                ++nPassed;
                // Passing is held against the board's real memory, so a false success shows up as
                // bad.
                bExact ? ++nGood : ++nBad;
                if (!bExact)
                    strWhy = "passed-without-the-image-board-" + std::to_string(i + 1);
                // A board with a fault must not pass, even if its image is right. Later findings
                // overwrite earlier ones, so the reason printed is the last one found.
                if (round.exits[i] != 0)
                    strWhy = "faulty-board-passed-" + std::to_string(i + 1);
            } else if (!bSignalled && record.nExit != (round.exits[i] ? round.exits[i] : -1)) {
                // For a good board the wanted exit is -1, so a failure with exit 3 is reported.
                // After a signal, boards that did not pass are not judged, since the interruption
                // may have cut them off.
                strWhy = "board-" + std::to_string(i + 1) + "-exit-" + std::to_string(record.nExit);
            }
        }
        // A signal that came as the tool was ending leaves the boards' own end.
        const bool bExitRight = run.nExit == nExpected || (bSignalled && run.nExit == 130);
        // A run that hit the time limit overrides other reasons, while a wrong exit is named only
        // if no board gave a more precise one.
        if (!run.bEnded)
            strWhy = "hung";
        else if (!bExitRight && strWhy.empty())
            strWhy = "exit";
        // From here the field says whether the signal was really sent, which is what the output
        // line reports.
        round.bInterrupt = bSignalled;
        std::fputs(RoundLine(nRound, round, run, bSignalled ? 130 : nExpected, nPassed, nGood, nBad, records.size(),
                             strWhy).c_str(),
                   pOut);
        std::fflush(pOut);
        for (std::size_t i = 0; i < rack.Size(); ++i) {
            std::remove(rack.Board(i).strDump.c_str());
        }
        std::remove(strResults.c_str());
        // rmdir removes only an empty directory, so the dumps and the results file have to go
        // first.
        rmdir(strRoundDir.c_str());
    }
    std::remove(strImage.c_str());
    rmdir(strDir.c_str());
    return 0;
}
