#include "LineSoak.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BoardRack.h"
#include "HexImage.h"
#include "LineRun.h"
#include "SmallDisk.h"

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

// A disk-full round: the results file on a file system of this size (or,
// where the soak may not mount one, under a file size limit of this many
// bytes): from far too small for the gang's records to plenty.
constexpr int DISK_KB_MIN = 4;
constexpr int DISK_KB_MAX = 160;

struct SRound {
    int nFaults = 0;
    bool bInterrupt = false;
    int nInterruptMs = 0;
    bool bDiskFull = false;
    int nDiskKb = 0;
    std::vector<int> exits;  // per board: 0, or the exit its fault must give
};

// What the boards received (the simulator's --record) against the records.
struct SRoundCount {
    int nFlashed = 0;          // boards that got "fF": a flash began
    int nFlashedRecorded = 0;  // of them, with their record
    bool bRefused = false;     // no room for the records: no board begun
};

std::string RoundLine(int nRound, const SRound& round, const SCliRun& run, int nExpected, int nPassed, int nGood,
                      int nBad, std::size_t nRecords, const SRoundCount& count, const std::string& strWhy)
{
    char szLine[640];
    std::snprintf(szLine, sizeof szLine,
                  "L %d boards=%d faults=%d interrupted=%d disk=%d refused=%d exit=%d expected=%d passed=%d good=%d "
                  "bad=%d records=%zu flashed=%d flashed_recorded=%d ms=%.0f verdict=%s why=%s\n",
                  nRound, BOARDS, round.nFaults, round.bInterrupt ? 1 : 0, round.bDiskFull ? round.nDiskKb : 0,
                  count.bRefused ? 1 : 0, run.nExit, nExpected, nPassed, nGood, nBad, nRecords, count.nFlashed,
                  count.nFlashedRecorded, run.dWallS * 1000, strWhy.empty() ? "ok" : "WRONG",
                  strWhy.empty() ? "-" : strWhy.c_str());
    return szLine;
}

bool Holds(const std::vector<unsigned char>& bytes, const char* pszText)
{
    const std::string strText(pszText);
    return std::search(bytes.begin(), bytes.end(), strText.begin(), strText.end()) != bytes.end();
}

}  // namespace

int RunLineSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut)
{
    char szDir[] = "/tmp/quorvane-line-soak-XXXXXX";
    if (!mkdtemp(szDir))
        return 1;
    const std::string strDir = szDir;
    const std::string strImage = strDir + "/line.hex";
    SHexImageInfo info;
    if (!WriteHexImage(strImage, LINES, RECORD_BYTES, info))
        return 1;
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
            round.exits.push_back(nExit);
            args.insert(args.end(), {"--record", strRoundDir + "/board-" + std::to_string(i + 1) + ".rx"});
            if (!rack.Plug("board-" + std::to_string(i + 1), args))
                strWhy = "board-did-not-start";
            else
                ports.push_back(rack.Board(static_cast<std::size_t>(i)).strLink);
        }
        round.bInterrupt = random() % 8 == 0;
        round.nInterruptMs = 20 + static_cast<int>(random() % 300);
        round.bDiskFull = !round.bInterrupt && random() % 6 == 0;
        round.nDiskKb = DISK_KB_MIN + static_cast<int>(random() % (DISK_KB_MAX - DISK_KB_MIN + 1));
        if (!strWhy.empty()) {
            std::fputs(RoundLine(nRound, round, SCliRun(), 0, 0, 0, 0, 0, SRoundCount(), strWhy).c_str(), pOut);
            std::fflush(pOut);
            continue;
        }

        // A disk-full round: the results file where it has little room, a small
        // file system of its own or else a file size limit for the tool.
        const std::string strDiskDir = strRoundDir + "/disk";
        mkdir(strDiskDir.c_str(), 0755);
        std::unique_ptr<CSmallDisk> pDisk;
        std::unique_ptr<CFileSizeLimit> pLimit;
        if (round.bDiskFull) {
            pDisk = std::make_unique<CSmallDisk>(strDiskDir, static_cast<std::size_t>(round.nDiskKb) * 1024);
            if (!pDisk->Mounted())
                pDisk.reset();
        }
        const std::string strResults = (pDisk ? strDiskDir : strRoundDir) + "/results.jsonl";
        if (round.bDiskFull && !pDisk)
            pLimit = std::make_unique<CFileSizeLimit>(static_cast<unsigned long long>(round.nDiskKb) * 1024);
        const auto start = std::chrono::steady_clock::now();
        bool bSignalled = false;
        // The engine's two paces, round by round: the tool's own, and the ticks.
        std::vector<std::string> cliArgs{"--port", JoinPorts(ports), "--timeout", "2", "--results", strResults};
        if (nRound % 2 == 1)
            cliArgs.emplace_back("--tick-paced");
        cliArgs.insert(cliArgs.end(), {"flash", strImage});
        const SCliRun run = RunCli(
            cliArgs,
            std::chrono::seconds(60), [&](CChildProcess& cli) {
                if (round.bInterrupt && !bSignalled &&
                    std::chrono::steady_clock::now() - start > std::chrono::milliseconds(round.nInterruptMs)) {
                    cli.Signal(SIGINT);
                    bSignalled = true;
                }
            });
        pLimit.reset();
        rack.UnplugAll();

        // What the run must end with: Ctrl-C, no room for the records, or the
        // lowest exit of a faulty board.
        SRoundCount count;
        count.bRefused = round.bDiskFull && run.nExit == 6 && run.strErr.find("has no room for the records") !=
                                                                    std::string::npos;
        int nExpected = 0;
        for (int nExit : round.exits) {
            if (nExit != 0)
                nExpected = nExpected == 0 ? nExit : std::min(nExpected, nExit);
        }
        if (count.bRefused)
            nExpected = 6;
        const std::vector<SBoardRecord> records = ReadRecords(strResults);
        std::map<std::string, const SBoardRecord*> byPort;
        std::map<std::string, int> recordsOf;
        for (const SBoardRecord& record : records) {
            byPort[record.strPort] = &record;
            ++recordsOf[record.strPort];
        }
        int nPassed = 0, nGood = 0, nBad = 0;
        for (std::size_t i = 0; i < rack.Size(); ++i) {
            const std::string strBoard = std::to_string(i + 1);
            const std::vector<unsigned char> received = ReadBytes(strRoundDir + "/board-" + strBoard + ".rx");
            const int nRecordsOf = recordsOf[rack.Board(i).strLink];
            // Every board flashed has its one record; none has two; a refused round touches no board.
            if (Holds(received, "fF")) {
                ++count.nFlashed;
                count.nFlashedRecorded += nRecordsOf == 1;
            }
            if (nRecordsOf > 1)
                strWhy = "recorded-twice-board-" + strBoard;
            if (count.bRefused) {
                if (!received.empty())
                    strWhy = "refused-but-board-" + strBoard + "-touched";
                continue;
            }
            const bool bExact = ReadBytes(rack.Board(i).strDump) == expected;
            const auto it = byPort.find(rack.Board(i).strLink);
            if (it == byPort.end()) {
                strWhy = "no-record-for-board-" + strBoard;
                continue;
            }
            const SBoardRecord& record = *it->second;
            if (record.strResult == "passed") {
                ++nPassed;
                bExact ? ++nGood : ++nBad;
                if (!bExact)
                    strWhy = "passed-without-the-image-board-" + std::to_string(i + 1);
                if (round.exits[i] != 0)
                    strWhy = "faulty-board-passed-" + std::to_string(i + 1);
            } else if (!bSignalled && record.nExit != (round.exits[i] ? round.exits[i] : -1)) {
                strWhy = "board-" + std::to_string(i + 1) + "-exit-" + std::to_string(record.nExit);
            }
        }
        // A signal that came as the tool was ending leaves the boards' own end.
        const bool bExitRight = run.nExit == nExpected || (bSignalled && run.nExit == 130);
        if (!run.bEnded)
            strWhy = "hung";
        else if (!bExitRight && strWhy.empty())
            strWhy = "exit";
        else if (count.nFlashedRecorded != count.nFlashed && strWhy.empty())
            strWhy = "flashed-without-record";
        round.bInterrupt = bSignalled;
        std::fputs(RoundLine(nRound, round, run, bSignalled ? 130 : nExpected, nPassed, nGood, nBad, records.size(),
                             count, strWhy).c_str(),
                   pOut);
        std::fflush(pOut);
        for (std::size_t i = 0; i < rack.Size(); ++i) {
            std::remove(rack.Board(i).strDump.c_str());
            std::remove((strRoundDir + "/board-" + std::to_string(i + 1) + ".rx").c_str());
        }
        std::remove(strResults.c_str());
        pDisk.reset();
        rmdir(strDiskDir.c_str());
        rmdir(strRoundDir.c_str());
    }
    std::remove(strImage.c_str());
    rmdir(strDir.c_str());
    return 0;
}
