// Station mode as a program: simulated boards plugged in and out as links in
// a directory of the test's (the simulator's --link, removed at its exit):
// boards that appear in turn, one that flickers, one pulled out mid-run, one
// that stays plugged in; --count, and Ctrl-C with a board under way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardRecord.h"
#include "CliBenchKit.h"
#include "CliProcess.h"
#include "SmallDisk.h"
#include "HexGen.h"
#include "HexWriter.h"

using namespace std::chrono_literals;

namespace {

class CliStationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir(m_dir.Path("ports").c_str(), 0755), 0); }

    std::string Link(const std::string& strName) const { return m_dir.Path("ports/" + strName); }
    std::string Dump(const std::string& strName) const { return m_dir.Path(strName + ".bin"); }

    // A board plugged in: a simulator with its link in the ports directory.
    CSimProcess& Plug(const std::string& strName, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--baud", "115200", "--link", Link(strName), "--dump-flash", Dump(strName)};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sims.push_back(std::make_unique<CSimProcess>());
        EXPECT_TRUE(m_sims.back()->Start(args, m_dir.Path(strName + ".trace")));
        return *m_sims.back();
    }

    std::vector<std::string> Station(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {"station", "--ports", m_dir.Path("ports/*"), "--settle", "300",
                                         "--results", Results()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string Results() const { return m_dir.Path("results.jsonl"); }

    std::vector<SBoardRecord> Records() const
    {
        std::vector<SBoardRecord> records;
        std::istringstream in(CTempDir::Read(Results()));
        for (std::string strLine; std::getline(in, strLine);) {
            SBoardRecord record;
            EXPECT_TRUE(ParseBoardRecord(strLine, record)) << strLine;
            records.push_back(record);
        }
        return records;
    }
    bool WaitForRecords(std::size_t nCount, std::chrono::milliseconds timeout) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (Records().size() < nCount) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    std::vector<SBoardRecord> RecordsOf(const std::string& strName) const
    {
        std::vector<SBoardRecord> records = Records();
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const SBoardRecord& r) { return r.strPort != Link(strName); }),
                      records.end());
        return records;
    }
    std::string WriteImage(std::size_t nBytes)
    {
        m_image = PatternBytes(nBytes, static_cast<std::uint32_t>(nBytes));
        return m_dir.Write("image.hex", HexText(HexRecords(0, m_image, 16), "\r\n"));
    }
    std::string Image() const { return std::string(m_image.begin(), m_image.end()); }

    CTempDir m_dir;
    std::vector<std::unique_ptr<CSimProcess>> m_sims;
    std::vector<std::uint8_t> m_image;
};

// A board present at the start, one that comes later, one that is there for
// a moment only, one pulled out in the middle of its download: each board
// that stayed is flashed once and recorded once, however long it stays.
TEST_F(CliStationTest, EachBoardThatStaysIsFlashedAndRecordedOnce)
{
    const std::string strImage = WriteImage(3000);
    CSimProcess& first = Plug("first");
    CCliChild station(Station({"reset", "flash", strImage}));
    ASSERT_TRUE(WaitForRecords(1, 20s));

    // There for 50 ms, less than the settle time: no board.
    CSimProcess flicker;
    ASSERT_TRUE(flicker.Start({}, m_dir.Path("flicker.trace")));
    ASSERT_EQ(symlink(flicker.Path().c_str(), Link("flicker").c_str()), 0);
    std::this_thread::sleep_for(50ms);
    unlink(Link("flicker").c_str());

    CSimProcess& pulled = Plug("pulled", {"--hangup-after", "60"});
    CSimProcess& later = Plug("later");
    ASSERT_TRUE(WaitForRecords(3, 30s));
    // Several rescans of the pattern with every board still plugged in.
    std::this_thread::sleep_for(2500ms);
    station.Signal(SIGINT);
    const SCliRun run = station.Finish(20s);
    EXPECT_EQ(run.nExit, 130) << Describe(run);

    EXPECT_EQ(Records().size(), 3u);
    EXPECT_TRUE(RecordsOf("flicker").empty());
    for (const char* pszName : {"first", "later"}) {
        const std::vector<SBoardRecord> records = RecordsOf(pszName);
        ASSERT_EQ(records.size(), 1u) << pszName;
        EXPECT_EQ(records[0].strResult, "passed") << pszName;
        EXPECT_EQ(records[0].nLinesSent, 189) << pszName;
    }
    const std::vector<SBoardRecord> pulledRecords = RecordsOf("pulled");
    ASSERT_EQ(pulledRecords.size(), 1u);
    EXPECT_EQ(pulledRecords[0].strResult, "failed");
    EXPECT_EQ(pulledRecords[0].strCause, "device-gone");
    first.Stop();
    later.Stop();
    pulled.Stop();
    EXPECT_EQ(CTempDir::Read(Dump("first")), Image());
    EXPECT_EQ(CTempDir::Read(Dump("later")), Image());
}

bool Exists(const std::string& strPath)
{
    struct stat st {};
    return lstat(strPath.c_str(), &st) == 0;
}

bool WaitForFile(const std::string& strPath, const std::string& strText, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (CTempDir::Read(strPath).find(strText) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A board is one board: its link made anew while it runs (gone for longer
// than the settle time), and a flicker shorter than the settle time after it
// passed, are the same board, plugged in all along; links to /dev/null and to
// a regular file are no boards and do not count for --count.
TEST_F(CliStationTest, ABoardIsOneBoardAndWhatIsNoSerialLineIsNoBoard)
{
    const std::string strImage = WriteImage(16000);
    ASSERT_EQ(symlink("/dev/null", Link("usb-null").c_str()), 0);
    ASSERT_EQ(symlink(m_dir.Write("plain.txt", "text").c_str(), Link("usb-file").c_str()), 0);
    CSimProcess& runs = Plug("runs", {"--record", m_dir.Path("runs.rx")});
    CCliChild station(Station({"--count", "2", "reset", "flash", strImage}));

    // Made anew in the middle of its download, after 600 ms away (settle: 300 ms).
    ASSERT_TRUE(WaitForFile(m_dir.Path("runs.rx"), "fF", 20s));
    ASSERT_EQ(unlink(Link("runs").c_str()), 0);
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(symlink(runs.Path().c_str(), Link("runs").c_str()), 0);
    ASSERT_TRUE(WaitForRecords(1, 30s));

    // Gone for 100 ms after its record.
    ASSERT_EQ(unlink(Link("runs").c_str()), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(symlink(runs.Path().c_str(), Link("runs").c_str()), 0);
    // Several readings of the pattern, and more than a settle time.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(Records().size(), 1u);

    CSimProcess& second = Plug("second");
    const SCliRun run = station.Finish(30s);
    EXPECT_EQ(run.nExit, 0) << Describe(run);
    EXPECT_EQ(run.strErr.find("in use"), std::string::npos) << run.strErr;
    const std::vector<SBoardRecord> records = Records();
    ASSERT_EQ(records.size(), 2u) << CTempDir::Read(Results());
    EXPECT_EQ(RecordsOf("runs").size(), 1u);
    EXPECT_EQ(RecordsOf("second").size(), 1u);
    for (const SBoardRecord& record : records)
        EXPECT_EQ(record.strResult, "passed") << record.strPort << ": " << record.strMessage;
    runs.Stop();
    second.Stop();
    EXPECT_EQ(CTempDir::Read(Dump("runs")), Image());
    // Flashed once: one download start, one end record received.
    const std::string strReceived = CTempDir::Read(m_dir.Path("runs.rx"));
    EXPECT_EQ(strReceived.find("fF"), strReceived.rfind("fF"));
}

// --count 2: the station ends by itself once two boards have ended, with
// gang mode's exit code and table; a third board present is not begun
// (one at a time, in the order of the names).
TEST_F(CliStationTest, CountEndsTheStationAfterThatManyBoards)
{
    const std::string strImage = WriteImage(800);
    Plug("a-one");
    Plug("b-two", {"--reply-char", "10:C"});
    Plug("c-three");
    const SCliRun run = RunCli(Station({"--count", "2", "--max-boards", "1", "reset", "flash", strImage}),
                               Within(30s));
    EXPECT_EQ(run.nExit, 5) << Describe(run);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_TRUE(RecordsOf("c-three").empty());
    EXPECT_NE(run.strOut.find(Link("b-two") + "  failed  board-error"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strErr.find("quorvane-cli: 1 of 2 boards failed: " + Link("b-two")), std::string::npos)
        << run.strErr;
}

// What stops a station before any board begins is one line, a sentence
// that names what is wrong once.
TEST_F(CliStationTest, ARefusalIsOneLineThatNamesItsCause)
{
    const std::string strMissing = m_dir.Path("no/such/dir/r.jsonl");
    const struct {
        std::vector<std::string> args;
        int nExit;
        std::string strLine;
    } CASES[] = {
        {{"--results", strMissing, "station", "--ports", m_dir.Path("ports/*"), "reset"},
         1,
         "quorvane-cli: --results " + strMissing + ": the results file " + strMissing + " cannot be created: its directory " +
             m_dir.Path("no/such/dir") + " is missing (No such file or directory)"},
        {{"station", "--ports", m_dir.Path("ports/"), "reset"},
         2,
         "quorvane-cli: station: the ports " + m_dir.Path("ports/") + " cannot be watched: the pattern '" +
             m_dir.Path("ports/") + "' names no files"},
    };
    for (const auto& c : CASES) {
        const SCliRun run = RunCli(c.args);
        EXPECT_EQ(run.nExit, c.nExit) << Describe(run);
        EXPECT_EQ(run.strErr, c.strLine + "\n");
    }
}

// Ctrl-C with a board in the middle of its download: exit 130, the board recorded as interrupted.
TEST_F(CliStationTest, CtrlCStopsTheBoardUnderWayAndRecordsIt)
{
    const std::string strImage = WriteImage(8000);
    Plug("slow");
    CCliChild station(Station({"reset", "flash", strImage}));
    std::this_thread::sleep_for(1500ms);
    station.Signal(SIGINT);
    const SCliRun run = station.Finish(20s);
    EXPECT_EQ(run.nExit, 130) << Describe(run);
    EXPECT_LT(run.dSecondsAfterSignal, 1.5);
    const std::vector<SBoardRecord> records = RecordsOf("slow");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strResult, "interrupted");
    EXPECT_EQ(records[0].nExit, 130);
}

// Ctrl-C on a station that waits for boards, or whose boards all passed:
// exit 130 and "interrupted", on standard error and in the --json result,
// and no word of an output that could not be written.
TEST_F(CliStationTest, CtrlCOnAnIdleOrAllPassedStationSaysInterruptedOnly)
{
    const std::string strImage = WriteImage(400);
    for (const bool bBoard : {false, true}) {
        for (const bool bJson : {false, true}) {
            SCOPED_TRACE(std::string(bBoard ? "a board passed" : "idle") + (bJson ? ", --json" : ""));
            std::remove(Results().c_str());
            std::unique_ptr<CSimProcess> pSim;
            if (bBoard) {
                pSim = std::make_unique<CSimProcess>();
                ASSERT_TRUE(pSim->Start({"--baud", "115200", "--link", Link("board")}, m_dir.Path("board.trace")));
            }
            std::vector<std::string> args = Station({"reset", "flash", strImage});
            if (bJson)
                args.insert(args.begin(), "--json");
            CCliChild station(args);
            if (bBoard)
                ASSERT_TRUE(WaitForRecords(1, 20s));
            else
                ASSERT_TRUE(station.WaitForErr("waiting for boards", 10s));
            std::this_thread::sleep_for(200ms);
            station.Signal(SIGINT);
            const SCliRun run = station.Finish(20s);
            EXPECT_EQ(run.nExit, 130) << Describe(run);
            EXPECT_EQ(SplitLines(run.strErr).back(), "quorvane-cli: interrupted (SIGINT)") << run.strErr;
            EXPECT_EQ(run.strErr.find("could not be written"), std::string::npos) << run.strErr;
            if (bJson) {
                const std::string strResult = SplitLines(run.strOut).back();
                EXPECT_NE(strResult.find("\"cause\":\"interrupted\",\"message\":\"interrupted (SIGINT)\""),
                          std::string::npos)
                    << strResult;
            }
            if (bBoard)
                EXPECT_EQ(Records().size(), 1u);
        }
    }
}

// The results file stops taking records while a board runs (its file system
// filled, or its directory removed): the board under way ends, its record is
// said to be lost, and the board waiting for its turn is never begun, not a
// byte sent to it; exit 6, on standard error and in --json.
TEST_F(CliStationTest, ARecordThatCannotBeWrittenStopsTheStationTakingBoards)
{
    const std::string strImage = WriteImage(8000);
    for (const bool bFullDisk : {true, false}) {
        SCOPED_TRACE(bFullDisk ? "file system full" : "directory removed");
        const std::string strOut = m_dir.Path(bFullDisk ? "disk" : "gone");
        ASSERT_EQ(mkdir(strOut.c_str(), 0755), 0);
        std::unique_ptr<CSmallDisk> pDisk = bFullDisk ? std::make_unique<CSmallDisk>(strOut, 256 * 1024) : nullptr;
        if (pDisk && !pDisk->Mounted()) {
            std::printf("[ SKIPPED  ] the full file system: %s\n", pDisk->Why().c_str());
            continue;
        }
        const std::string strResults = strOut + "/results.jsonl";
        const std::string strPrefix = bFullDisk ? "full" : "gone";
        const std::string strFirst = strPrefix + "-first";
        const std::string strSecond = strPrefix + "-second";
        Plug(strFirst, {"--record", m_dir.Path(strFirst + ".rx")});
        CCliChild station({"--json", "station", "--ports", m_dir.Path("ports/" + strPrefix + "-*"), "--settle", "300",
                           "--max-boards", "1", "--results", strResults, "reset", "flash", strImage});
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (CTempDir::Read(m_dir.Path(strFirst + ".rx")).find("fF") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ASSERT_NE(CTempDir::Read(m_dir.Path(strFirst + ".rx")).find("fF"), std::string::npos);
        if (bFullDisk)
            ASSERT_TRUE(pDisk->Fill("filler"));
        else
            ASSERT_EQ(std::system(("rm -rf '" + strOut + "'").c_str()), 0);
        Plug(strSecond, {"--record", m_dir.Path(strSecond + ".rx")});
        const SCliRun run = station.Finish(30s);
        EXPECT_EQ(run.nExit, 6) << Describe(run);
        EXPECT_NE(run.strErr.find("the record of " + Link(strFirst) + " was not written"), std::string::npos)
            << run.strErr;
        EXPECT_NE(run.strErr.find("no more boards are begun"), std::string::npos) << run.strErr;
        EXPECT_EQ(CTempDir::Read(m_dir.Path(strSecond + ".rx")), "") << "a board begun that could not be recorded";
        EXPECT_NE(run.strOut.find("\"recorded\":false"), std::string::npos) << run.strOut;
        const std::string strResult = SplitLines(run.strOut).back();
        EXPECT_NE(strResult.find("\"exit\":6,\"cause\":\"results-file\""), std::string::npos) << strResult;
        EXPECT_NE(strResult.find("1 record was not written"), std::string::npos) << strResult;
    }
}

// The last drawing of the live view: what stands between the last two
// "erase below" sequences that end each drawing.
std::string LastDrawing(const std::string& strErr)
{
    const std::size_t nEnd = strErr.rfind("\033[J");
    if (nEnd == std::string::npos)
        return "";
    const std::size_t nStart = nEnd == 0 ? std::string::npos : strErr.rfind("\033[J", nEnd - 1);
    return strErr.substr(nStart == std::string::npos ? 0 : nStart, nEnd - (nStart == std::string::npos ? 0 : nStart));
}

// On a terminal, a finished board's line stays while it is plugged in and
// goes as soon as it is pulled out, though nothing else changes then.
TEST_F(CliStationTest, LiveLineOfABoardGoesWhenItIsPulledOut)
{
    const std::string strImage = WriteImage(800);
    Plug("stays");
    CSimProcess& pulled = Plug("pulled-out");
    SCliRunOptions options = Within(30s);
    options.bStderrTerminal = true;
    bool bPulled = false;
    options.signalWhen = [&](const std::string& strErr) {
        const std::string strDrawing = LastDrawing(strErr);
        if (!bPulled) {
            if (strDrawing.find("2 passed") == std::string::npos || strDrawing.find("pulled-out") == std::string::npos)
                return false;
            pulled.Stop();
            bPulled = true;
            return false;
        }
        return strDrawing.find("pulled-out") == std::string::npos && strDrawing.find("stays") != std::string::npos;
    };
    const SCliRun run = RunCli(Station({"reset", "flash", strImage}), options);
    EXPECT_TRUE(bPulled) << Describe(run);
    EXPECT_FALSE(run.bTimedOut) << "the pulled board's line stayed: " << LastDrawing(run.strErr);
    EXPECT_EQ(run.nExit, 130) << Describe(run);
}

// The line of the drawing that names the board, or -1.
int RowOf(const std::string& strDrawing, const std::string& strName)
{
    std::istringstream in(strDrawing);
    int nRow = 0;
    for (std::string strLine; std::getline(in, strLine); ++nRow) {
        if (strLine.find(strName) != std::string::npos)
            return nRow;
    }
    return -1;
}

// On a terminal, a board pulled out in the middle of its run keeps its line
// with its cause, however long, until the next board plugged in takes its place.
TEST_F(CliStationTest, LiveLineOfABoardPulledOutMidRunStaysUntilTheNextTakesItsPlace)
{
    // Long enough for the board that stays to keep the view redrawing while the time passes.
    const std::string strImage = WriteImage(16000);
    Plug("stays");
    Plug("pulled", {"--hangup-after", "30"});  // gone, link and all, in the middle of its download
    SCliRunOptions options = Within(40s);
    options.bStderrTerminal = true;
    int nPulledRow = -1;
    std::chrono::steady_clock::time_point tpSeen;
    bool bLeftEarly = false;
    bool bNextPlugged = false;
    options.signalWhen = [&](const std::string& strErr) {
        const std::string strDrawing = LastDrawing(strErr);
        if (!bNextPlugged) {
            const int nRow = RowOf(strDrawing, "pulled");
            if (nPulledRow < 0) {
                if (nRow >= 0 && RowOf(strDrawing, "FAILED device-gone") == nRow && !Exists(Link("pulled"))) {
                    nPulledRow = nRow;
                    tpSeen = std::chrono::steady_clock::now();
                }
                return false;
            }
            bLeftEarly = bLeftEarly || nRow != nPulledRow || RowOf(strDrawing, "FAILED device-gone") != nRow;
            // Readings of the pattern and settle times later, still there.
            if (std::chrono::steady_clock::now() - tpSeen < 2000ms)
                return false;
            Plug("next");
            bNextPlugged = true;
            return false;
        }
        return RowOf(strDrawing, "next") == nPulledRow && RowOf(strDrawing, "pulled") < 0;
    };
    const SCliRun run = RunCli(Station({"reset", "flash", strImage}), options);
    EXPECT_GE(nPulledRow, 0) << "the pulled board's line never showed its cause: " << LastDrawing(run.strErr);
    EXPECT_FALSE(bLeftEarly) << "the pulled board's line went before the next board came";
    EXPECT_TRUE(bNextPlugged);
    EXPECT_FALSE(run.bTimedOut) << "the next board did not take the place: " << LastDrawing(run.strErr);
    EXPECT_EQ(run.nExit, 130) << Describe(run);
}

}  // namespace
