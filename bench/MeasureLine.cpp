// The production line: a gang of boards at 115200 baud flashed by one
// quorvane-cli against one board alone, a gang with one faulty board, and a
// station that flashes boards as they are plugged in and pulled out.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "BenchMeasures.h"
#include "BoardRack.h"
#include "BoardRecord.h"
#include "LineRun.h"
#include "HexImage.h"

namespace {

// The texts "other 7" and the "gang8" keys below are written out for this size, so they must
// change with it. It must also exceed FAULTY_BOARD, or no board gets the fault arguments.
constexpr int GANG_SIZE = 8;
// The big gang: a station PC's worth of boards and more.
constexpr int BIG_GANG_SIZE = 64;
constexpr int RECORD_BYTES = 16;
constexpr std::size_t FAULTY_BOARD = 4;  // the fifth

int CountOf(const std::string& strText, const std::string& strWhat)
{
    int n = 0;
    for (std::size_t nAt = strText.find(strWhat); nAt != std::string::npos; nAt = strText.find(strWhat, nAt + 1))
        ++n;
    return n;
}

struct SGangResult {
    // Takes over run.bEnded and says nothing about the exit code, which the callers judge, since a
    // gang with a faulty board is meant to exit non-zero.
    bool bOk = false;
    SCliRun run;
    int nExact = 0;                       // boards whose flash is the image
    std::vector<SBoardRecord> records;
};

// One run of quorvane-cli over nBoards boards; faultArgs go to the faulty board only.
SGangResult FlashGang(const SBenchOptions& options, const std::string& strKey, int nBoards,
                      const std::string& strImage, int nLines, const std::vector<std::string>& faultArgs)
{
    SGangResult gang;
    const std::string strDir = options.strWork + "/" + strKey;
    mkdir(strDir.c_str(), 0755);
    CBoardRack rack(strDir);
    std::vector<std::string> ports;
    for (int i = 0; i < nBoards; ++i) {
        std::vector<std::string> args{"--baud", "115200"};
        // In a gang of four boards or fewer this index is not reached and faultArgs has no effect.
        if (i == static_cast<int>(FAULTY_BOARD))
            args.insert(args.end(), faultArgs.begin(), faultArgs.end());
        // If a board cannot be plugged in, the run is given up before the CLI starts: bOk is still
        // false, and the exit code and records keep their defaults.
        if (!rack.Plug("board-" + std::to_string(i + 1), args)) {
            Progress("%s", rack.Error().c_str());
            return gang;
        }
        ports.push_back(rack.Board(i).strLink);
    }
    const std::string strResults = strDir + "/results.jsonl";
    // The timeout grows with the image, not with the gang, because the boards are flashed side by
    // side: 1000 lines allow 60 + 20 = 80 s.
    gang.run = RunCli({"--port", JoinPorts(ports), "--results", strResults, "flash", strImage},
                      std::chrono::seconds(60 + nLines / 50));
    rack.UnplugAll();
    const std::vector<unsigned char> expected = HexImageFlash(nLines, RECORD_BYTES);
    // Each comparison adds 0 or 1. It covers the faulty board too, so a gang with a fault should
    // reach one less than its size.
    for (std::size_t i = 0; i < rack.Size(); ++i)
        gang.nExact += ReadBytes(rack.Board(i).strDump) == expected;
    gang.records = ReadRecords(strResults);
    gang.bOk = gang.run.bEnded;
    return gang;
}

// The longest chain of the boards that passed, the one port left out.
double SlowestPassed(const std::vector<SBoardRecord>& records, const std::string& strSkipPort)
{
    double dSlowest = 0;
    for (const SBoardRecord& record : records) {
        // Failed boards are left out as well: with 12.1 s and 12.4 s passed and 30 s failed, the
        // result is 12.4. It stays 0 when no record qualifies.
        if (record.strPort != strSkipPort && record.strResult == "passed")
            dSlowest = std::max(dSlowest, record.dDuration);
    }
    return dSlowest;
}

}  // namespace

// Flashes one image in six gangs: a single board as the yardstick, eight good boards, three gangs
// of eight with a fault, and sixty-four boards. The first two must succeed or nothing is reported,
// as later figures are measured against them. The figures of later gangs are added even when they
// miss their limits.
bool GangDownload(const SBenchOptions& options, CBenchReport& report)
{
    const int nLines = options.nGangLines;
    const std::string strImage = options.strWork + "/gang.hex";
    SHexImageInfo info;
    if (!WriteHexImage(strImage, nLines, RECORD_BYTES, info)) {
        Progress("cannot write %s", strImage.c_str());
        return false;
    }
    Progress("production line: one board alone, %d lines at 115200 baud ...", nLines);
    const SGangResult one = FlashGang(options, "gang1", 1, strImage, nLines, {});
    Progress("production line: %d boards at once ...", GANG_SIZE);
    const SGangResult eight = FlashGang(options, "gang8", GANG_SIZE, strImage, nLines, {});
    bool bOk = one.bOk && one.run.nExit == 0 && one.nExact == 1 && eight.bOk && eight.run.nExit == 0;
    if (!bOk) {
        Progress("the gang runs failed: one board exit %d, %d boards exit %d\n%s", one.run.nExit, GANG_SIZE,
                 eight.run.nExit, eight.run.strErr.c_str());
        std::remove(strImage.c_str());
        return false;
    }
    const std::string strGang = "gang of " + std::to_string(GANG_SIZE);
    // The limit text and the test are separate arguments, so a new limit has to be changed in
    // both. With 10 s for one board, the gang may take 11.5 s.
    report.Add(Figure(strGang + ": total time", eight.run.dWallS, "s", one.run.dWallS, "one board alone",
                      "<= 1.15", true, eight.run.dWallS <= 1.15 * one.run.dWallS));
    const double dCpuPerBoard = eight.run.dCpuS / GANG_SIZE;
    report.Add(Figure(strGang + ": CPU per board", dCpuPerBoard * 1000, "ms", one.run.dCpuS * 1000,
                      "one board alone", "<= 1.2", true, dCpuPerBoard <= 1.2 * one.run.dCpuS));
    report.Add(Figure(strGang + ": images byte-exact", eight.nExact, "boards", GANG_SIZE, "boards", "= 1", true,
                      eight.nExact == GANG_SIZE));
    // The slowest board of the good gang is the yardstick for the faulty gangs, where the total
    // time could include waiting for the faulty board.
    const double dGoodSlowest = SlowestPassed(eight.records, "");
    report.Details().Add("gang_one_board_s", one.run.dWallS).Add("gang_eight_s", eight.run.dWallS)
        .Add("gang_one_cpu_s", one.run.dCpuS).Add("gang_eight_cpu_s", eight.run.dCpuS)
        .Add("gang_slowest_board_s", dGoodSlowest).Add("gang_records", static_cast<double>(eight.records.size()));

    // One faulty board among the eight; the others as in the good gang.
    struct SFault {
        const char* pszName;
        std::vector<std::string> args;
        // The exit code expected from the CLI. It also selects the directory key below, so the
        // three values must stay distinct.
        int nExit;
    };
    // A quarter of the image's line count: with 1000 lines the fault argument is 250, or 250:C for
    // the checksum reply.
    const std::string strAt = std::to_string(nLines / 4);
    const SFault faults[] = {
        {"checksum reply", {"--reply-char", strAt + ":C"}, 5},
        {"silent", {"--silent-after", strAt}, 3},
        {"hang-up", {"--hangup-after", strAt}, 2},
    };
    for (const SFault& fault : faults) {
        Progress("production line: %d boards, board %zu with a %s ...", GANG_SIZE, FAULTY_BOARD + 1, fault.pszName);
        const std::string strKey = std::string("gang8-") + (fault.nExit == 5 ? "csum" : fault.nExit == 3 ? "silent" : "hangup");
        const SGangResult faulty = FlashGang(options, strKey, GANG_SIZE, strImage, nLines, fault.args);
        // Must match the rack's link for this board character for character, because it is
        // searched for in the output and compared with the ports in the records.
        const std::string strFaultyPort = options.strWork + "/" + strKey + "/board-" + std::to_string(FAULTY_BOARD + 1);
        // The port has to appear in both output streams. This is a substring search, and board-5
        // is also found in board-50, so the faulty gang must stay below 50 boards.
        const bool bNamed = faulty.run.strErr.find(strFaultyPort) != std::string::npos &&
                            faulty.run.strOut.find(strFaultyPort) != std::string::npos;
        const int nOthersExact = faulty.nExact;
        const bool bExitRight = faulty.bOk && faulty.run.nExit == fault.nExit;
        const double dOthers = SlowestPassed(faulty.records, strFaultyPort);
        // The time alone could look good if a board failed and so dropped out of the maximum; the
        // figure therefore also needs seven passed records.
        int nOthersPassed = 0;
        for (const SBoardRecord& record : faulty.records)
            nOthersPassed += record.strPort != strFaultyPort && record.strResult == "passed";
        const std::string strName = strGang + ", board " + std::to_string(FAULTY_BOARD + 1) + " " + fault.pszName;
        report.Add(Figure(strName + ": other 7's time", dOthers, "s", dGoodSlowest, "all good", "<= 1.15",
                          true, nOthersPassed == GANG_SIZE - 1 && dOthers <= 1.15 * dGoodSlowest));
        // The test is for exactly seven: eight would mean that the faulty board's flash matched
        // the image too.
        report.Add(Figure(strName + ": other 7 byte-exact", nOthersExact, "boards", GANG_SIZE - 1, "boards",
                          "= 1", true, nOthersExact == GANG_SIZE - 1));
        report.Add(Figure(strName + ": exit " + std::to_string(faulty.run.nExit) + ", port named",
                          bExitRight && bNamed ? 1 : 0, "", 1, "yes", "= 1", true, bExitRight && bNamed));
        report.Details().Add(strKey + "_s", faulty.run.dWallS).Add(strKey + "_others_slowest_s", dOthers)
            .Add(strKey + "_exit", faulty.run.nExit);
        // Only a run that did not end spoils the result; a wrong exit code or a missing port name
        // is left to the figure above.
        bOk = bOk && faulty.bOk;
    }

    // The big gang: as long as one board, every image exact, and the tool
    // with all its boards' processes within one core.
    Progress("production line: %d boards at once ...", BIG_GANG_SIZE);
    const SGangResult big = FlashGang(options, "gang64", BIG_GANG_SIZE, strImage, nLines, {});
    const std::string strBig = "gang of " + std::to_string(BIG_GANG_SIZE);
    if (!big.bOk || big.run.nExit != 0)
        Progress("%s: exit %d\n%s", strBig.c_str(), big.run.nExit, big.run.strErr.c_str());
    report.Add(Figure(strBig + ": total time", big.run.dWallS, "s", one.run.dWallS, "one board alone", "<= 1.05",
                      true, big.run.nExit == 0 && big.run.dWallS <= 1.05 * one.run.dWallS));
    report.Add(Figure(strBig + ": images byte-exact", big.nExact, "boards", BIG_GANG_SIZE, "boards", "= 1", true,
                      big.nExact == BIG_GANG_SIZE));
    // CPU seconds per wall second: 3 s of CPU in a 6 s run is half a core.
    const double dBigCores = big.run.dWallS > 0 ? big.run.dCpuS / big.run.dWallS : 0;
    report.Add(Figure(strBig + ": CPU of the tool, cores", dBigCores, "cores", 1, "one core", "<= 1", true,
                      dBigCores <= 1));
    report.Details().Add("gang64_s", big.run.dWallS).Add("gang64_cpu_s", big.run.dCpuS)
        .Add("gang64_exact", big.nExact).Add("gang64_exit", big.run.nExit);
    bOk = bOk && big.bOk && big.run.nExit == 0;

    std::remove(strImage.c_str());
    return bOk;
}

// Keeps one station process running through all the plugging rounds, then checks the records, the
// recordings and the dumps once it has finished. Because the same process sees every round, a
// board that it flashes twice shows up.
bool StationRounds(const SBenchOptions& options, CBenchReport& report)
{
    const int nRounds = options.nStationRounds;
    constexpr int BOARDS_A_ROUND = 4;
    const int nLines = 200;
    const std::string strDir = options.strWork + "/station";
    const std::string strById = strDir + "/by-id";
    mkdir(strDir.c_str(), 0755);
    mkdir(strById.c_str(), 0755);
    const std::string strImage = strDir + "/station.hex";
    SHexImageInfo info;
    if (!WriteHexImage(strImage, nLines, RECORD_BYTES, info))
        return false;
    const std::string strResults = strDir + "/results.jsonl";
    Progress("production line: a station, %d rounds of %d boards plugged in and pulled out ...", nRounds,
             BOARDS_A_ROUND);

    // The count covers the staying boards only: 3 rounds of 4 make 12. Flickering boards come on
    // top and must not be recorded.
    std::vector<std::string> argv{SiblingProgram("quorvane-cli"), "station", "--ports", strById + "/*",
                                  "--count", std::to_string(nRounds * BOARDS_A_ROUND), "--settle", "300",
                                  "--results", strResults, "flash", strImage};
    SChildOptions io;
    io.out.eIo = EChildIo::NUL;
    io.err.eIo = EChildIo::NUL;
    CChildProcess station;
    if (!station.Start(argv, io))
        return false;
    const auto start = std::chrono::steady_clock::now();
    CBoardRack rack(strById);
    const std::vector<unsigned char> expected = HexImageFlash(nLines, RECORD_BYTES);
    int nExact = 0, nOnce = 0, nFlickers = 0;
    bool bOk = true;
    for (int nRound = 0; nRound < nRounds && bOk; ++nRound) {
        // Rack entries stay listed after unplugging; both this round's range and the final pass
        // over all boards rely on that.
        const std::size_t nFirst = rack.Size();
        for (int i = 0; i < BOARDS_A_ROUND && bOk; ++i) {
            const std::string strName = "usb-rack_r" + std::to_string(nRound) + "b" + std::to_string(i);
            bOk = rack.Plug(strName, {"--baud", "115200", "--record", strDir + "/" + strName + ".rx"});
            // A board that does not stay: plugged and pulled within the settle time.
            if (bOk && i == 1) {
                bOk = rack.Plug("usb-flicker_r" + std::to_string(nRound), {}) && rack.Unplug(rack.Size() - 1);
                ++nFlickers;
            }
        }
        // Until this round's boards are recorded, then a while longer plugged in
        // (a board that stays must not be flashed again), then pulled out.
        const std::size_t nWant = static_cast<std::size_t>((nRound + 1) * BOARDS_A_ROUND);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (bOk && ReadRecords(strResults).size() < nWant && std::chrono::steady_clock::now() < deadline)
            station.Poll(std::chrono::milliseconds(50));
        // A timeout ends the rounds, yet this round's boards are still pulled out below.
        bOk = bOk && ReadRecords(strResults).size() >= nWant;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (std::size_t i = nFirst; i < rack.Size(); ++i)
            rack.Unplug(i);
    }
    const bool bEnded = station.Finish(std::chrono::seconds(30)).bEnded && !station.Exit().bHung;
    const double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<std::string, int> recordsPerPort;
    const std::vector<SBoardRecord> records = ReadRecords(strResults);
    for (const SBoardRecord& record : records)
        ++recordsPerPort[record.strPort];
    int nStayed = 0;
    for (std::size_t i = 0; i < rack.Size(); ++i) {
        const SRackBoard& board = rack.Board(i);
        if (board.strLink.find("flicker") != std::string::npos) {
            // A flickering board must have no record at all; count() looks that up without
            // inserting an entry.
            bOk = bOk && recordsPerPort.count(board.strLink) == 0;
            continue;
        }
        ++nStayed;
        // The last path part is the name given to --record: a link ending in /usb-rack_r0b1 leads
        // to usb-rack_r0b1.rx.
        const std::string strName = board.strLink.substr(board.strLink.rfind('/') + 1);
        std::ifstream rx(strDir + "/" + strName + ".rx", std::ios::binary);
        const std::string strRx((std::istreambuf_iterator<char>(rx)), std::istreambuf_iterator<char>());
        // One "fF" in what the board received stands for one flashing, so a second one betrays a
        // repeat even if it left no record.
        const bool bFlashedOnce = CountOf(strRx, "fF") == 1;
        nOnce += bFlashedOnce && recordsPerPort[board.strLink] == 1;
        nExact += ReadBytes(board.strDump) == expected;
    }
    // Comparing the total catches surplus records whatever port they name.
    const bool bAllRecorded = static_cast<int>(records.size()) == nStayed;
    const bool bExit = bEnded && station.Exit().Exited(0);
    report.Add(Figure("station, " + std::to_string(nStayed) + " boards in " + std::to_string(nRounds) +
                          " rounds: each flashed once",
                      nOnce, "boards", nStayed, "boards", "= 1", true, nOnce == nStayed && bAllRecorded && bExit));
    report.Add(Figure("station: images byte-exact", nExact, "boards", nStayed, "boards", "= 1", true,
                      nExact == nStayed));
    report.Details().Add("station_s", dElapsed).Add("station_records", static_cast<double>(records.size()))
        .Add("station_flickers", nFlickers).Add("station_exit", station.Exit().Code());
    std::remove(strImage.c_str());
    return bOk && bEnded;
}
