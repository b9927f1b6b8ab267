// Gang mode as a program against several simulated backplanes at once: every
// board byte-exact, one board failing in each way a board fails while the
// others finish byte-exact, a board's process killed, Ctrl-C in the middle
// of the downloads, the --json lines, the records, and the refusals before
// any board begins.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardRecord.h"
#include "CliProcess.h"
#include "SmallDisk.h"
#include "HexGen.h"
#include "HexWriter.h"
#include "JsonRun.h"
#include "Sha256.h"

using namespace std::chrono_literals;

namespace {

bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        lines.push_back(strLine);
    return lines;
}

// The summary table's line for a port: "N  PORT  RESULT  CAUSE ...".
std::string TableLine(const std::string& strOut, const std::string& strPort)
{
    for (const std::string& strLine : Lines(strOut)) {
        if (Has(strLine, "  " + strPort + "  "))
            return strLine;
    }
    return std::string();
}

// The processes whose command line holds "--port PORT" (the boards' own: this program for one port).
std::vector<pid_t> BoardProcesses(const std::string& strPort)
{
    std::vector<pid_t> pids;
    DIR* pDir = opendir("/proc");
    if (!pDir)
        return pids;
    while (const dirent* pEntry = readdir(pDir)) {
        const pid_t nPid = std::atoi(pEntry->d_name);
        if (nPid <= 0)
            continue;
        std::ifstream in("/proc/" + std::string(pEntry->d_name) + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string strArg; std::getline(in, strArg, '\0');)
            args.push_back(strArg);
        for (std::size_t n = 0; n + 1 < args.size(); ++n) {
            if (args[n] == "--port" && args[n + 1] == strPort && args[0] == "quorvane-cli")
                pids.push_back(nPid);
        }
    }
    closedir(pDir);
    return pids;
}

std::vector<SBoardRecord> ReadRecords(const std::string& strPath)
{
    std::vector<SBoardRecord> records;
    for (const std::string& strLine : Lines(CTempDir::Read(strPath))) {
        SBoardRecord record;
        EXPECT_TRUE(ParseBoardRecord(strLine, record)) << strLine;
        records.push_back(record);
    }
    return records;
}

class CliGangTest : public ::testing::Test {
protected:
    // Starts the boards' simulators, each with its own flash dump; extra[n]: board n's fault flags.
    void StartBoards(int nBoards, const std::vector<std::vector<std::string>>& extra = {})
    {
        for (int n = 0; n < nBoards; ++n) {
            std::vector<std::string> args = {"--baud", "115200", "--verbose", "--dump-flash", Dump(n)};
            if (n < static_cast<int>(extra.size()))
                args.insert(args.end(), extra[n].begin(), extra[n].end());
            m_sims.push_back(std::make_unique<CSimProcess>());
            ASSERT_TRUE(m_sims.back()->Start(args, m_dir.Path("sim" + std::to_string(n) + ".trace")));
        }
    }
    std::string Dump(int n) const { return m_dir.Path("flash" + std::to_string(n) + ".bin"); }
    std::string Port(int n) const { return m_sims[static_cast<std::size_t>(n)]->Path(); }
    std::string PortList() const
    {
        std::string strList;
        for (std::size_t n = 0; n < m_sims.size(); ++n)
            strList += (n ? "," : "") + m_sims[n]->Path();
        return strList;
    }
    // The simulator ended (its dump written): its flash is the image's bytes.
    bool FlashIsImage(int n)
    {
        m_sims[static_cast<std::size_t>(n)]->Stop();
        const std::string strDump = CTempDir::Read(Dump(n));
        return strDump == std::string(m_image.begin(), m_image.end());
    }
    std::string WriteImage(std::size_t nBytes)
    {
        m_image = PatternBytes(nBytes, static_cast<std::uint32_t>(nBytes));
        return m_dir.Write("image.hex", HexText(HexRecords(0, m_image, 16), "\r\n"));
    }

    CTempDir m_dir;
    std::vector<std::unique_ptr<CSimProcess>> m_sims;
    std::vector<std::uint8_t> m_image;
};

TEST_F(CliGangTest, EveryBoardGetsTheWholeImageAndOneRecord)
{
    StartBoards(4);
    const std::string strImage = WriteImage(3000);
    const std::string strResults = m_dir.Path("results.jsonl");
    const SCliRun run =
        RunCli({"--port", Port(0) + "," + Port(1), "--port", Port(2), "-p", Port(3), "--results", strResults, "reset",
                "version", "flash", strImage, "start"},
               Within(60s));
    ASSERT_EQ(run.nExit, 0) << Describe(run);
    std::vector<SBoardRecord> records;
    for (const std::string& strLine : Lines(CTempDir::Read(strResults))) {
        SBoardRecord record;
        ASSERT_TRUE(ParseBoardRecord(strLine, record)) << strLine;
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_TRUE(FlashIsImage(n)) << "board " << n;
        const std::string strLine = TableLine(run.strOut, Port(n));
        EXPECT_TRUE(Has(strLine, "passed  none   189/189")) << run.strOut;
        EXPECT_TRUE(Has(strLine, "ZR-2.07-SIM")) << run.strOut;
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const SBoardRecord& r) { return r.strPort == Port(n); });
        ASSERT_NE(it, records.end()) << Port(n);
        EXPECT_EQ(it->strResult, "passed");
        EXPECT_EQ(it->nLinesSent, 189);
        EXPECT_EQ(it->strVersion, "ZR-2.07-SIM");
        EXPECT_EQ(it->strImage, strImage);
        EXPECT_EQ(it->llImageSize, static_cast<long long>(CTempDir::Read(strImage).size()));
        EXPECT_EQ(it->strImageSha256, CSha256::OfFile(strImage));
        EXPECT_EQ(it->strCommands, "reset version flash " + strImage + " start");
    }
    EXPECT_FALSE(Has(run.strErr, "failed")) << run.strErr;
}

struct SFaultCase {
    const char* szName;
    std::vector<std::string> fault;  // the simulator's flags for the faulty board
    int nExit;
    const char* szCause;
};

class CliGangFaultTest : public CliGangTest, public ::testing::WithParamInterface<SFaultCase> {};

// The faulty board is the second of four: the others finish byte-exact, and
// the exit code, the table and the last line on standard error name it.
TEST_P(CliGangFaultTest, OneFaultyBoardFailsAloneAndIsNamed)
{
    const SFaultCase& c = GetParam();
    StartBoards(4, {{}, c.fault});
    const std::string strImage = WriteImage(3000);
    const SCliRun run = RunCli({"--port", PortList(), "--timeout", "2", "reset", "flash", strImage}, Within(60s));
    EXPECT_EQ(run.nExit, c.nExit) << Describe(run);
    EXPECT_TRUE(Has(TableLine(run.strOut, Port(1)), std::string("failed  ") + c.szCause)) << run.strOut;
    const std::vector<std::string> errLines = Lines(run.strErr);
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines.back(), "quorvane-cli: 1 of 4 boards failed: " + Port(1)) << run.strErr;
    for (int n : {0, 2, 3}) {
        EXPECT_TRUE(Has(TableLine(run.strOut, Port(n)), "passed  none")) << run.strOut;
        EXPECT_TRUE(FlashIsImage(n)) << "board " << n;
    }
    // The figures beside the table, as `results FILE` gives them.
    EXPECT_TRUE(Has(run.strOut, "\nyield                   75.0 %  3 of 4 passed\n")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "\nboards per hour  ")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "  4 in ")) << run.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliGangFaultTest,
    ::testing::Values(SFaultCase{"ChecksumReply", {"--reply-char", "40:C"}, 5, "board-error"},
                      SFaultCase{"FallsSilent", {"--silent-after", "40"}, 3, "no-response"},
                      SFaultCase{"HangsUpMidDownload", {"--hangup-after", "40"}, 2, "device-gone"}),
    [](const auto& info) { return std::string(info.param.szName); });

// Standard output under --json: every line parses; every board's event names
// its port and board; each board ends in a "board" event, the run in "gang" and "result".
TEST_F(CliGangTest, JsonLinesCarryTheirBoardsPort)
{
    StartBoards(3, {{}, {}, {"--reply-char", "20:C"}});
    const std::string strImage = WriteImage(1200);
    const SCliRun run = RunCli({"--json", "--port", PortList(), "reset", "flash", strImage}, Within(60s));
    ASSERT_EQ(run.nExit, 5) << Describe(run);
    std::vector<CJsonLine> events;
    for (const std::string& strLine : Lines(run.strOut)) {
        CJsonLine event;
        std::string strError;
        ASSERT_TRUE(event.Parse(strLine, strError)) << strError << ": " << strLine;
        events.push_back(event);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().Text("event"), "session");
    EXPECT_EQ(events.front().Text("mode"), "gang");
    EXPECT_EQ(events.back().Text("event"), "result");
    EXPECT_EQ(events.back().Int("exit"), 5);
    EXPECT_EQ(events[events.size() - 2].Text("event"), "gang");
    int nBoardEvents = 0;
    for (std::size_t n = 1; n + 2 < events.size(); ++n) {
        const CJsonLine& event = events[n];
        const std::vector<std::string>& keys = event.Keys();
        ASSERT_GE(keys.size(), 4u) << event.Text("event");
        // event, t, [step,] port, board
        const std::size_t nPortAt = keys[2] == "step" ? 3 : 2;
        EXPECT_EQ(keys[nPortAt], "port") << event.Text("event");
        EXPECT_EQ(keys[nPortAt + 1], "board") << event.Text("event");
        const int nBoard = static_cast<int>(event.Int("board"));
        ASSERT_GE(nBoard, 1);
        ASSERT_LE(nBoard, 3);
        EXPECT_EQ(event.Text("port"), Port(nBoard - 1));
        if (event.Text("event") == "board") {
            ++nBoardEvents;
            EXPECT_EQ(event.Text("status"), nBoard == 3 ? "failed" : "passed");
        }
    }
    EXPECT_EQ(nBoardEvents, 3);
    const CJsonLine& gang = events[events.size() - 2];
    EXPECT_NEAR(gang.Number("yield_percent"), 66.7, 0.01);
    EXPECT_GT(gang.Number("boards_per_hour"), 0.0);
    EXPECT_GT(gang.Number("span_duration"), 0.0);
}

struct SProcessCase {
    const char* szName;
    int nSignal;           // sent to the second board's process in the middle of its download
    const char* szTimeout;
    int nExit;
    const char* szCause;
    const char* szSaid;
};

class CliGangProcessTest : public CliGangTest, public ::testing::WithParamInterface<SProcessCase> {};

// A board's process killed from outside loses its run (exit 7); one that
// hangs (stopped: it says nothing and does not end) is stopped by the parent
// after 4 x --timeout + 10 s (exit 3, timeout). The other board passes byte-exact.
TEST_P(CliGangProcessTest, BoardProcessThatDiesOrHangsFailsItsBoardAlone)
{
    const SProcessCase& c = GetParam();
    StartBoards(2);
    const std::string strImage = WriteImage(6000);
    CCliChild gang({"--timeout", c.szTimeout, "--port", PortList(), "reset", "flash", strImage});
    ASSERT_TRUE(gang.WaitForErr(Port(1) + ": 2/2 flash", 20s));
    const std::vector<pid_t> pids = BoardProcesses(Port(1));
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], c.nSignal);
    const SCliRun run = gang.Finish(60s);
    EXPECT_EQ(run.nExit, c.nExit) << Describe(run);
    EXPECT_TRUE(Has(TableLine(run.strOut, Port(1)), std::string("failed  ") + c.szCause)) << run.strOut;
    EXPECT_TRUE(Has(run.strErr, c.szSaid)) << run.strErr;
    EXPECT_TRUE(BoardProcesses(Port(1)).empty());
    EXPECT_TRUE(FlashIsImage(0));
}

INSTANTIATE_TEST_SUITE_P(
    Processes, CliGangProcessTest,
    ::testing::Values(SProcessCase{"Killed", SIGKILL, "10", 7, "run-lost",
                                   "ended without its result (killed by signal 9 (SIGKILL))"},
                      SProcessCase{"Hung", SIGSTOP, "0.5", 3, "timeout",
                                   "said nothing for 12 s and was stopped (killed by signal 9 (SIGKILL))"}),
    [](const auto& info) { return std::string(info.param.szName); });

// Ctrl-C in the middle of the downloads: exit 130 at once, no board's
// process left, every board interrupted in the table, every port free again.
TEST_F(CliGangTest, CtrlCStopsEveryBoardAndReleasesEveryPort)
{
    StartBoards(3);
    const std::string strImage = WriteImage(8000);
    const std::string strResults = m_dir.Path("results.jsonl");
    CCliChild gang({"--port", PortList(), "--results", strResults, "reset", "flash", strImage});
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(gang.WaitForErr(Port(n) + ": 2/2 flash", 20s));
    gang.Signal(SIGINT);
    const SCliRun run = gang.Finish(20s);
    EXPECT_EQ(run.nExit, 130) << Describe(run);
    EXPECT_LT(run.dSecondsAfterSignal, 1.5);
    const std::vector<SBoardRecord> records = ReadRecords(strResults);
    EXPECT_EQ(records.size(), 3u) << "one record a board, written by the parent alone";
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(BoardProcesses(Port(n)).empty()) << Port(n);
        EXPECT_TRUE(Has(TableLine(run.strOut, Port(n)), "interrupted  interrupted")) << run.strOut;
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const SBoardRecord& r) { return r.strPort == Port(n) && r.strResult == "interrupted"; }),
                  1)
            << Port(n);
    }
    EXPECT_TRUE(Has(run.strErr, "quorvane-cli: interrupted (SIGINT); 3 of 3 boards were interrupted")) << run.strErr;
    const SCliRun after = RunCli({"--port", PortList(), "reset", "version"}, Within(30s));
    EXPECT_EQ(after.nExit, 0) << Describe(after);
}

// Refused before any board begins (no reset frame reaches a board): the exit
// code and the reason, once; a file no board could be sent is one of them.
TEST_F(CliGangTest, RefusedBeforeAnyBoardBegins)
{
    StartBoards(2);
    const std::string strImage = WriteImage(100);
    std::vector<std::string> faulty = HexRecords(0, m_image, 16);
    faulty[1].back() = faulty[1].back() == '0' ? '1' : '0';  // a checksum off
    const std::string strFaulty = m_dir.Write("faulty.hex", HexText(faulty, "\r\n"));
    const std::string strMissing = m_dir.Path("missing.hex");
    const std::string strLink = m_dir.Path("link");
    ASSERT_EQ(symlink(Port(0).c_str(), strLink.c_str()), 0);
    struct SRefusal {
        std::vector<std::string> args;
        std::string strFile;
        int nExit;
        std::string strReason;
    };
    const std::vector<SRefusal> cases = {
        {{"--port", Port(0) + "," + Port(0)}, strImage, 1, "the port " + Port(0) + " is given twice"},
        {{"--port", Port(0), "--port", strLink}, strImage, 1,
         "the ports " + Port(0) + " and " + strLink + " are one device"},
        {{"--port", Port(0) + ",auto"}, strImage, 1, "--port auto cannot be used with several ports"},
        {{"--port", PortList(), "-v"}, strImage, 1, "--verbose cannot be used with several ports"},
        {{"--port", PortList(), "--results", m_dir.Path("no/such/dir/r.jsonl")}, strImage, 1, "--results "},
        {{"--port", PortList()}, strMissing, 4, "quorvane-cli: flash " + strMissing + ": the file cannot be read"},
        {{"--port", PortList()}, strFaulty, 4, "quorvane-cli: flash " + strFaulty + ": 1 fault"},
        {{"--port", PortList()}, "/dev/zero", 4, "quorvane-cli: flash /dev/zero: the file "},
        // A port that is no serial device is a mistake of the command line, not a failed board.
        {{"--port", Port(0) + "," + strMissing}, strImage, 2,
         "quorvane-cli: --port " + strMissing + ": The device " + strMissing + " cannot be found"},
        {{"--port", m_dir.Path("") + "," + Port(0)}, strImage, 2, "cannot be opened (Is a directory)"},
        {{"--port", Port(0) + "," + strImage}, strImage, 2,
         "quorvane-cli: --port " + strImage + ": The device " + strImage + " is not a serial port"},
        {{"--port", Port(1) + ",/dev/null"}, strImage, 2, "The device /dev/null is not a serial port"},
        {{"--port", PortList(), "--board-record", m_dir.Path("r.jsonl")}, strImage, 1,
         "--board-record is for the process of one board"},
    };
    for (const SRefusal& refusal : cases) {
        std::vector<std::string> full = refusal.args;
        full.insert(full.end(), {"reset", "flash", refusal.strFile});
        const SCliRun run = RunCli(full);
        EXPECT_EQ(run.nExit, refusal.nExit) << Describe(run);
        EXPECT_TRUE(Has(run.strErr, refusal.strReason)) << run.strErr;
        // Said once, not once a board; and no table of boards that never began.
        EXPECT_EQ(run.strErr.find(refusal.strReason), run.strErr.rfind(refusal.strReason)) << run.strErr;
        EXPECT_EQ(run.strOut, "") << run.strOut;
    }
    EXPECT_FALSE(Has(CTempDir::Read(m_dir.Path("r.jsonl")), "{")) << "a record of a board that never began";
    const SCliRun ports = RunCli({"--port", PortList(), "ports"});
    EXPECT_EQ(ports.nExit, 1) << Describe(ports);
    EXPECT_TRUE(Has(ports.strErr, "'ports' is no command for several ports")) << ports.strErr;
    for (int n = 0; n < 2; ++n)
        EXPECT_FALSE(Has(CTempDir::Read(m_dir.Path("sim" + std::to_string(n) + ".trace")), "reset frame"));
}

// No room for the records (a file system nearly full, a file size limit the
// file has reached): the gang, or the station, is refused before any board
// begins (exit 6), so that no board is flashed that could not be recorded.
TEST_F(CliGangTest, NoRoomForTheRecordsIsRefusedBeforeAnyBoardBegins)
{
    StartBoards(2);
    const std::string strImage = WriteImage(400);
    const std::string strDisk = m_dir.Path("disk");
    ASSERT_EQ(mkdir(strDisk.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.Path("rack").c_str(), 0755), 0);
    for (const bool bStation : {false, true}) {
        for (const bool bFullDisk : {true, false}) {
            SCOPED_TRACE(std::string(bStation ? "station, " : "gang, ") +
                         (bFullDisk ? "file system full" : "file size limit"));
            std::vector<std::string> args = {"--port", PortList()};
            if (bStation)
                args = {"station", "--ports", m_dir.Path("rack/*")};
            std::unique_ptr<CSmallDisk> pDisk;
            std::unique_ptr<CFileSizeLimit> pLimit;
            std::string strResults = m_dir.Write("limited.jsonl", std::string(1000, '\n'));
            if (bFullDisk) {
                pDisk = std::make_unique<CSmallDisk>(strDisk, 64 * 1024);
                if (!pDisk->Mounted()) {
                    std::printf("[ SKIPPED  ] the full file system: %s\n", pDisk->Why().c_str());
                    continue;
                }
                ASSERT_TRUE(pDisk->Fill("filler", 4096));
                strResults = strDisk + "/results.jsonl";
            } else {
                pLimit = std::make_unique<CFileSizeLimit>(1500);
            }
            args.insert(args.end(), {"--results", strResults, "reset", "flash", strImage});
            const SCliRun run = RunCli(args);
            pLimit.reset();
            EXPECT_EQ(run.nExit, 6) << Describe(run);
            EXPECT_TRUE(Has(run.strErr, "has no room for the records")) << run.strErr;
            EXPECT_TRUE(Has(run.strErr, "no board was begun")) << run.strErr;
            EXPECT_EQ(run.strOut, "");
        }
    }
    for (int n = 0; n < 2; ++n)
        EXPECT_FALSE(Has(CTempDir::Read(m_dir.Path("sim" + std::to_string(n) + ".trace")), "reset frame"));
}

// The results file's directory removed while the boards run: each board
// ends as it would, the loss of each record is said as it happens, and the
// run ends with exit 6, its result naming the results file.
TEST_F(CliGangTest, RecordsLostWhileTheBoardsRunEndTheRunWithExitSix)
{
    StartBoards(2);
    const std::string strImage = WriteImage(8000);
    const std::string strOut = m_dir.Path("out");
    ASSERT_EQ(mkdir(strOut.c_str(), 0755), 0);
    CCliChild gang({"--json", "--port", PortList(), "--results", strOut + "/results.jsonl", "reset", "flash", strImage});
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(gang.WaitForErr(Port(n) + ": 2/2 flash", 20s));
    ASSERT_EQ(std::system(("rm -rf '" + strOut + "'").c_str()), 0);
    const SCliRun run = gang.Finish(60s);
    EXPECT_EQ(run.nExit, 6) << Describe(run);
    for (int n = 0; n < 2; ++n) {
        EXPECT_TRUE(Has(run.strErr, "the record of " + Port(n) + " was not written")) << run.strErr;
        EXPECT_TRUE(FlashIsImage(n)) << "board " << n;
    }
    std::size_t nUnrecorded = 0;
    for (std::size_t n = run.strOut.find("\"recorded\":false"); n != std::string::npos;
         n = run.strOut.find("\"recorded\":false", n + 1))
        ++nUnrecorded;
    EXPECT_EQ(nUnrecorded, 2u) << run.strOut;
    const std::string strResult = Lines(run.strOut).back();
    EXPECT_TRUE(Has(strResult, "\"exit\":6,\"cause\":\"results-file\",\"message\":\"2 records were not written: "))
        << strResult;
}

// kill -9 of the parent in the middle of the downloads: its boards' own
// processes end their runs (the kernel's SIGTERM) and each records its board
// itself, as interrupted with how far it got; no board twice, none missing.
TEST_F(CliGangTest, KilledParentLeavesEveryPartlyFlashedBoardRecordedOnce)
{
    StartBoards(4);
    const std::string strImage = WriteImage(8000);  // 501 lines, a few seconds at 115200 baud
    const std::string strResults = m_dir.Path("results.jsonl");
    CCliChild gang({"--port", PortList(), "--results", strResults, "reset", "flash", strImage});
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(gang.WaitForErr(Port(n) + ": 2/2 flash", 20s));
    std::this_thread::sleep_for(500ms);
    gang.Signal(SIGKILL);
    gang.Finish(5s);
    std::vector<SBoardRecord> records;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((records = ReadRecords(strResults)).size() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);  // a fifth would be a board recorded twice
    records = ReadRecords(strResults);
    ASSERT_EQ(records.size(), 4u) << CTempDir::Read(strResults);
    for (int n = 0; n < 4; ++n) {
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const SBoardRecord& r) { return r.strPort == Port(n); });
        ASSERT_NE(it, records.end()) << Port(n);
        EXPECT_EQ(it->strResult, "interrupted") << Port(n);
        EXPECT_EQ(it->nExit, 143) << "the kernel's SIGTERM";
        EXPECT_EQ(it->strCommands, "reset flash " + strImage);
        EXPECT_EQ(it->strImageSha256, CSha256::OfFile(strImage));
        EXPECT_GT(it->nLinesSent, 0) << "how far it got";
        EXPECT_LT(it->nLinesSent, it->nLinesTotal);
        EXPECT_EQ(it->nLinesTotal, 501);
        EXPECT_TRUE(Has(it->strMessage, "recorded by the board's own process")) << it->strMessage;
        EXPECT_TRUE(BoardProcesses(Port(n)).empty()) << Port(n);
    }
}

// Ctrl-C as the last board passes: the run says it was interrupted (or, when
// the signal came after its end, that it passed), never that its output failed.
TEST_F(CliGangTest, CtrlCJustAsTheLastBoardPassesIsNoOutputFailure)
{
    StartBoards(2);
    const std::string strImage = WriteImage(400);
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "--json" : "text");
        SCliRunOptions options = Within(60s);
        options.signalWhen = [&](const std::string& strErr) {
            return Has(strErr, Port(0) + ": passed") && Has(strErr, Port(1) + ": passed");
        };
        std::vector<std::string> args = {"--port", PortList(), "--progress", "none", "reset", "flash", strImage};
        if (bJson)
            args.insert(args.begin(), "--json");
        const SCliRun run = RunCli(args, options);
        EXPECT_TRUE(run.nExit == 130 || run.nExit == 0) << Describe(run);
        EXPECT_FALSE(Has(run.strErr, "could not be written")) << run.strErr;
        EXPECT_FALSE(Has(run.strOut, "could not be written")) << run.strOut;
        if (run.nExit == 130) {
            EXPECT_EQ(Lines(run.strErr).back(), "quorvane-cli: interrupted (SIGINT)") << run.strErr;
            if (bJson)
                EXPECT_TRUE(Has(Lines(run.strOut).back(), "\"cause\":\"interrupted\",\"message\":\"interrupted (SIGINT)\""))
                    << run.strOut;
        }
    }
}

// kill -9 of the parent just after a board's end, before its record is
// written and after it is written but before the board's process is told:
// each board has one record all the same, never two (the paused boards'
// processes write theirs, or find the parent's, by its id).
class CliGangKillAtRecordTest : public CliGangTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliGangKillAtRecordTest, EveryBoardRecordedOnce)
{
    StartBoards(3);
    const std::string strImage = WriteImage(400);
    const std::string strResults = m_dir.Path("results.jsonl");
    m_dir.Write("results.jsonl", "");
    const std::string strPaused = m_dir.Path("paused");
    setenv("QV_TEST_RECORD_PAUSE", (std::string(GetParam()) + ":" + strPaused).c_str(), 1);
    CCliChild gang({"--port", PortList(), "--results", strResults, "reset", "flash", strImage});
    unsetenv("QV_TEST_RECORD_PAUSE");
    struct stat st {};
    const auto tpEnd = std::chrono::steady_clock::now() + 30s;
    while (stat(strPaused.c_str(), &st) != 0 && std::chrono::steady_clock::now() < tpEnd)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stat(strPaused.c_str(), &st), 0) << "the parent never came to the pause";
    const std::size_t nByParent = ReadRecords(strResults).size();
    gang.Signal(SIGKILL);
    gang.Finish(5s);
    const auto tpRecords = std::chrono::steady_clock::now() + 15s;
    while (ReadRecords(strResults).size() < 3 && std::chrono::steady_clock::now() < tpRecords)
        std::this_thread::sleep_for(20ms);
    for (int n = 0; n < 3; ++n) {
        const auto tpGone = std::chrono::steady_clock::now() + 5s;
        while (!BoardProcesses(Port(n)).empty() && std::chrono::steady_clock::now() < tpGone)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(BoardProcesses(Port(n)).empty()) << Port(n);
    }
    const std::vector<SBoardRecord> records = ReadRecords(strResults);
    ASSERT_EQ(records.size(), 3u) << CTempDir::Read(strResults);
    int nPassed = 0;
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const SBoardRecord& r) { return r.strPort == Port(n); }),
                  1)
            << Port(n) << "\n" << CTempDir::Read(strResults);
    }
    for (const SBoardRecord& record : records) {
        EXPECT_EQ(record.strId.size(), 32u);
        nPassed += record.strResult == "passed" ? 1 : 0;
        if (record.strResult == "passed")
            EXPECT_EQ(record.nLinesSent, record.nLinesTotal);
    }
    EXPECT_GE(nPassed, 1) << "the board ended at the pause passed";
    if (std::string(GetParam()) == "before-answer")
        EXPECT_GE(nByParent, 1u) << "the parent wrote before it was killed";
    else
        EXPECT_EQ(nByParent, 0u);
}

INSTANTIATE_TEST_SUITE_P(Points, CliGangKillAtRecordTest, ::testing::Values("before-write", "before-answer"),
                         [](const auto& info) { return std::string(info.param) == "before-write" ? "BeforeWrite" : "BeforeAnswer"; });

}  // namespace
