// The production line with its records in a PostgreSQL database, as a
// program against simulated boards and the throw-away server of the record
// store's tests: every board stored once, also from two stations at once;
// the server stopped and started in the middle of a station's run; a URI
// libpq refuses, a server that is not there, a spool that fills or that
// another run holds; a board's own process recording itself when its parent
// is killed; a password that appears nowhere; and `results` asked of the
// database, in text, in --json and as the report a browser shows, and
// ended by Ctrl-C while the server holds it up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "BoardRecord.h"
#include "CliProcess.h"
#include "HexGen.h"
#include "HexWriter.h"
#include "JsonRun.h"
#include "PgLink.h"
#include "PgSchema.h"
#include "PgTestKit.h"
#include "RecordLine.h"
#include "RecordTally.h"
#include "ReportPage.h"
#include "SameFigures.h"
#include "SmallDisk.h"

using namespace std::chrono_literals;

namespace {

bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

std::size_t LineCount(const std::string& strText)
{
    return static_cast<std::size_t>(std::count(strText.begin(), strText.end(), '\n'));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto tpEnd = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= tpEnd)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class CliLineDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* pszName : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGPASSFILE",
                                    "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS", "PGSSLMODE", "QUORVANE_RESULTS"})
            unsetenv(pszName);
        setenv("XDG_STATE_HOME", m_dir.Path("state").c_str(), 1);
        ASSERT_EQ(mkdir(m_dir.Path("ports").c_str(), 0755), 0);
    }
    void TearDown() override
    {
        unsetenv("PGPASSWORD");
        std::string strIgnored;
        if (m_pDb && !m_strRole.empty()) {
            m_pDb->Exec("DROP OWNED BY " + m_strRole, strIgnored);
            m_pDb.reset();
            CPgTarget target;
            if (target.Parse(m_server.SocketUri("postgres"), strIgnored)) {
                CPgLink link(target);
                if (link.Connect(10s, strIgnored))
                    link.Exec("DROP ROLE IF EXISTS " + m_strRole, 10s, strIgnored);
            }
        }
    }
    // The area's shared server, or one of the test's own (it may be stopped).
    CPgTestServer& Server(bool bOwn)
    {
        std::string strError;
        if (bOwn)
            EXPECT_TRUE(m_server.Start("/tmp/qv-pg-line-" + std::to_string(getpid()), true, strError)) << strError;
        else
            EXPECT_TRUE(m_server.Attach(SharedPgTestDir(), strError)) << strError;
        m_pDb = std::make_unique<CPgTestDatabase>(m_server);
        EXPECT_TRUE(m_pDb->Create(strError)) << strError;
        return m_server;
    }
    CPgTestDatabase& Db() { return *m_pDb; }
    // A role that logs in over TCP with a password only PGPASSWORD gives.
    std::string RoleUri(const std::string& strPassword)
    {
        m_strRole = Db().Name() + "_station";
        std::string strError;
        EXPECT_TRUE(Db().Exec("CREATE ROLE " + m_strRole + " LOGIN PASSWORD '" + strPassword + "'", strError))
            << strError;
        EXPECT_TRUE(Db().Exec("GRANT CREATE ON DATABASE " + Db().Name() + " TO " + m_strRole, strError)) << strError;
        return m_server.TcpUri(Db().Name(), m_strRole);
    }
    long long Rows(const std::string& strWhere = "true")
    {
        return Db().Number("SELECT count(*) FROM quorvane.board_record WHERE " + strWhere);
    }
    // The records the database holds, as stored.
    std::vector<SStoreRecord> Stored()
    {
        std::string strError;
        std::vector<SStoreRecord> records;
        for (const auto& row : Db().Rows("SELECT record::text FROM quorvane.board_record ORDER BY row_id", strError)) {
            SStoreRecord record;
            EXPECT_TRUE(ParseRecordLine(row.at(0), record, strError)) << strError << ": " << row.at(0);
            records.push_back(record);
        }
        return records;
    }

    CSimProcess& Board(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--baud", "115200"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sims.push_back(std::make_unique<CSimProcess>());
        EXPECT_TRUE(m_sims.back()->Start(args, m_dir.Path("sim" + std::to_string(m_sims.size()) + ".trace")));
        return *m_sims.back();
    }
    std::string Ports() const
    {
        std::string strList;
        for (const auto& pSim : m_sims)
            strList += (strList.empty() ? "" : ",") + pSim->Path();
        return strList;
    }
    std::string Link(const std::string& strName) const { return m_dir.Path("ports/" + strName); }
    std::string Image(std::size_t nBytes)
    {
        const std::vector<std::uint8_t> image = PatternBytes(nBytes, static_cast<std::uint32_t>(nBytes));
        return m_dir.Write("image.hex", HexText(HexRecords(0, image, 16), "\r\n"));
    }
    std::string Spool() const { return m_dir.Path("line.spool"); }

    CTempDir m_dir;
    CPgTestServer m_server;
    std::unique_ptr<CPgTestDatabase> m_pDb;
    std::string m_strRole;
    std::vector<std::unique_ptr<CSimProcess>> m_sims;
};

// A gang's records in the database, each board once, with a password from
// PGPASSWORD that no output, spool or record holds; then the server's
// answers to `results`: text, --json and the report as a browser shows it.
TEST_F(CliLineDatabaseTest, AGangStoresEachBoardOnceAndResultsAsksTheServer)
{
    Server(false);
    std::mt19937 random(std::random_device{}());
    const std::string strPassword = "Pw" + std::to_string(random()) + "x" + std::to_string(random());
    const std::string strUri = RoleUri(strPassword);
    setenv("PGPASSWORD", strPassword.c_str(), 1);
    Board();
    Board();
    Board({"--reply-char", "20:C"});
    const std::string strImage = Image(2000);
    const SCliRun gang = RunCli({"--json", "-p", Ports(), "--results", strUri, "--spool", Spool(), "reset", "version",
                                 "flash", strImage},
                                Within(60s));
    ASSERT_EQ(gang.nExit, 5) << Describe(gang);

    const std::vector<SStoreRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    std::set<std::string> ids, ports;
    for (const SStoreRecord& record : stored) {
        ids.insert(record.strId);
        ports.insert(record.strPort);
        EXPECT_EQ(record.strId.size(), 32u) << record.strLine;
        EXPECT_EQ(record.strResult, record.strPort == m_sims[2]->Path() ? "failed" : "passed") << record.strLine;
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_EQ(Rows("record_id = record->>'id' AND cause = record->>'cause'"), 3);
    // Every board event says its record was kept; the end says none waits.
    std::size_t nBoards = 0;
    std::istringstream lines(gang.strOut);
    CJsonLine last;
    for (std::string strLine; std::getline(lines, strLine);) {
        CJsonLine event;
        std::string strError;
        ASSERT_TRUE(event.Parse(strLine, strError)) << strLine;
        if (event.Text("event") == "board") {
            ++nBoards;
            EXPECT_EQ(event.Json("recorded"), "true") << strLine;
        }
        if (event.Text("event") == "records")
            last = event;
    }
    EXPECT_EQ(nBoards, 3u);
    EXPECT_EQ(last.Text("kind"), "end");
    EXPECT_EQ(last.Int("waiting"), 0);
    EXPECT_EQ(last.Int("delivered"), 3);

    const SCliRun text = RunCli({"results", strUri, "--by", "station"}, Within(30s));
    ASSERT_EQ(text.nExit, 0) << Describe(text);
    const std::string strStation = StationHostName();
    EXPECT_TRUE(Has(text.strOut, "boards                       3\n")) << text.strOut;
    EXPECT_TRUE(Has(text.strOut, "  board-error                1\n")) << text.strOut;
    EXPECT_TRUE(Has(text.strOut, "By station\n")) << text.strOut;
    EXPECT_TRUE(Has(text.strOut, "       3       2       1            0   66.7 %")) << text.strOut;
    EXPECT_TRUE(Has(text.strOut, "  " + strStation + "\n")) << text.strOut;
    const SCliRun json = RunCli({"--json", "results", strUri, "--by", "cause"}, Within(30s));
    ASSERT_EQ(json.nExit, 0) << Describe(json);
    const SJsonRun events = ReadJsonRun(json.strOut, json.nExit);
    EXPECT_EQ(events.strProblems, "");
    const std::vector<const CJsonLine*> results = events.Of("results");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->Int("boards"), 3);
    EXPECT_EQ(results[0]->Text("by"), "cause");
    EXPECT_TRUE(Has(results[0]->Json("groups"), "\"key\":\"board-error\",\"boards\":1")) << json.strOut;
    EXPECT_TRUE(Has(results[0]->Json("groups"), "\"key\":\"none\",\"boards\":2")) << json.strOut;

    // The report, as the browser builds the page, against the stored records.
    const std::string strPage = m_dir.Path("line.html");
    const SCliRun report = RunCli({"results", strUri, "--html", strPage}, Within(30s));
    ASSERT_EQ(report.nExit, 0) << Describe(report);
    EXPECT_TRUE(Has(report.strOut, ": 3 boards of postgresql://")) << report.strOut;
    std::string strDom, strError;
    ASSERT_TRUE(BrowseReport({"--dump-dom"}, strPage, m_dir.Path("chromium"), strDom, strError)) << strError;
    COverviewTally tally({});
    for (const SStoreRecord& record : stored)
        tally.Add(FactsOf(record));
    const SRecordOverview expected = tally.Overview("", 0);
    const PageNumbers numbers = NumbersOnPage(strDom);
    ASSERT_EQ(numbers.count("station-table"), 1u) << strDom.substr(0, 2000);
    const auto& stations = numbers.at("station-table");
    ExpectPageRow(stations.count(strStation) ? stations.at(strStation) : std::map<std::string, std::string>{},
                  expected.byStation.at(0), "the station");
    ExpectPageRow(stations.at(""), expected.total, "all stations");
    EXPECT_EQ(numbers.at("cause-table").at("board-error").at("boards"), "1");
    EXPECT_EQ(CountOf(strDom, "<svg"), 5u);

    // The password: in no output, no file of the spool, no stored record.
    std::string strFiles;
    for (const char* pszSuffix : {"", ".in", ".rejected"})
        strFiles += CTempDir::Read(Spool() + pszSuffix);
    for (const SCliRun* pRun : {&gang, &text, &json, &report})
        EXPECT_FALSE(Has(pRun->strOut + pRun->strErr, strPassword));
    EXPECT_FALSE(Has(strFiles + CTempDir::Read(strPage), strPassword));
    EXPECT_EQ(Rows("record::text LIKE '%" + strPassword + "%'"), 0);
}

// Two stations (gangs of two, each with its spool) storing into one
// database at the same moment: every board once, none mixed up.
TEST_F(CliLineDatabaseTest, StationsStoringAtOnceStoreEachBoardOnce)
{
    Server(false);
    const std::string strUri = Db().Uri();
    for (int n = 0; n < 4; ++n)
        Board();
    const std::string strImage = Image(1500);
    const auto gang = [&](int nFirst, const std::string& strSpool) {
        return std::make_unique<CCliChild>(std::vector<std::string>{
            "-p", m_sims[nFirst]->Path() + "," + m_sims[nFirst + 1]->Path(), "--results", strUri, "--spool",
            m_dir.Path(strSpool), "reset", "flash", strImage});
    };
    const auto pFirst = gang(0, "a.spool");
    const auto pSecond = gang(2, "b.spool");
    EXPECT_EQ(pFirst->Finish(60s).nExit, 0);
    EXPECT_EQ(pSecond->Finish(60s).nExit, 0);
    const std::vector<SStoreRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 4u);
    std::set<std::string> ids;
    for (const SStoreRecord& record : stored)
        ids.insert(record.strId);
    EXPECT_EQ(ids.size(), 4u);
    for (const auto& pSim : m_sims)
        EXPECT_EQ(Rows("port = '" + pSim->Path() + "' AND result = 'passed'"), 1) << pSim->Path();
    for (const char* pszSpool : {"a.spool", "b.spool"})
        EXPECT_EQ(CTempDir::Read(m_dir.Path(pszSpool)), "") << pszSpool;
}

// `results` while the server holds the table (another session's lock):
// Ctrl-C ends the question at once, exit 130, and says so.
TEST_F(CliLineDatabaseTest, ResultsEndsAtCtrlCWhileTheServerHoldsTheTable)
{
    Server(false);
    CPgTarget target;
    std::string strError;
    ASSERT_TRUE(target.Parse(Db().Uri(), strError)) << strError;
    CPgLink holder(target);
    ASSERT_TRUE(holder.Connect(10s, strError)) << strError;
    ASSERT_EQ(PgEnsureSchema(holder, 30s, strError), EPgOutcome::PG_OK) << strError;
    ASSERT_EQ(holder.Exec("BEGIN", 10s, strError), EPgOutcome::PG_OK) << strError;
    ASSERT_EQ(holder.Exec("LOCK TABLE quorvane.board_record IN ACCESS EXCLUSIVE MODE", 10s, strError),
              EPgOutcome::PG_OK)
        << strError;
    CCliChild asking({"results", Db().Uri(), "--by", "station"});
    std::this_thread::sleep_for(700ms);
    const auto tpSignal = std::chrono::steady_clock::now();
    asking.Signal(SIGINT);
    const SCliRun run = asking.Finish(20s);
    const double dAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpSignal).count();
    EXPECT_EQ(run.nExit, 130) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "interrupted (SIGINT) while the database was asked")) << run.strErr;
    EXPECT_LT(dAfter, 2.0);
    holder.Exec("ROLLBACK", 10s, strError);
}

// A station whose server stops after its first board and comes back after
// the second: the second's record waits in the spool (said on standard
// error), is delivered when the server answers, and every board is stored
// exactly once.
TEST_F(CliLineDatabaseTest, TheServerAwayMidRunLosesAndDoublesNone)
{
    CPgTestServer& server = Server(true);
    const std::string strUri = Db().Uri();
    const std::string strImage = Image(1500);
    CCliChild station({"--results", strUri, "--spool", Spool(), "station", "--ports", m_dir.Path("ports/*"),
                       "--settle", "200", "--count", "3", "reset", "flash", strImage});
    Board({"--link", Link("first")});
    ASSERT_TRUE(station.WaitForErr(Link("first") + ": passed", 30s));
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 1; }, 10s));

    std::string strError;
    ASSERT_TRUE(server.Halt(strError)) << strError;
    Board({"--link", Link("second")});
    ASSERT_TRUE(station.WaitForErr(Link("second") + ": passed", 30s));
    ASSERT_TRUE(station.WaitForErr("records: the database cannot be reached", 20s));
    EXPECT_EQ(LineCount(CTempDir::Read(Spool())), 1u);

    ASSERT_TRUE(server.Resume(strError)) << strError;
    ASSERT_TRUE(station.WaitForErr("records: delivered to ", 20s));
    Board({"--link", Link("third")});
    const SCliRun run = station.Finish(40s);
    EXPECT_EQ(run.nExit, 0) << Describe(run);

    const std::vector<SStoreRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    std::set<std::string> ids;
    for (const SStoreRecord& record : stored) {
        ids.insert(record.strId);
        EXPECT_EQ(record.strResult, "passed") << record.strLine;
    }
    EXPECT_EQ(ids.size(), 3u);
    for (const char* pszName : {"first", "second", "third"})
        EXPECT_EQ(Rows("port = '" + Link(pszName) + "'"), 1) << pszName;
    EXPECT_EQ(CTempDir::Read(Spool()), "");
}

// A URI libpq refuses ends the run before any board with one line and no
// password; so does a spool that cannot be made; a server that is not there
// is no error: the records wait in the spool (the default place), said so.
TEST_F(CliLineDatabaseTest, ARefusedUriFailsAServerThatIsNotThereDoesNot)
{
    const std::string strImage = Image(800);
    CSimProcess& board = Board({"--record", m_dir.Path("board.rx")});
    const struct {
        const char* szName;
        std::vector<std::string> args;
        const char* szSaid;
    } REFUSED[] = {
        {"a parameter libpq does not know",
         {"--results", "postgresql://station:Secr3tPw@db.example/line?colour=blue"}, "libpq refuses it"},
        {"a spool in a missing folder",
         {"--results", "postgresql://station@db.example/line", "--spool", m_dir.Path("none/line.spool")},
         "is missing"},
        {"a spool for a file", {"--results", m_dir.Path("r.jsonl"), "--spool", Spool()}, "--spool is for"},
    };
    for (const auto& c : REFUSED) {
        std::vector<std::string> args = {"--json", "-p", Ports()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"reset", "flash", strImage});
        const SCliRun run = RunCli(args, Within(20s));
        EXPECT_EQ(run.nExit, 1) << c.szName << ": " << Describe(run);
        EXPECT_EQ(LineCount(run.strErr), 1u) << c.szName << ": " << run.strErr;
        EXPECT_TRUE(Has(run.strErr, c.szSaid)) << c.szName << ": " << run.strErr;
        EXPECT_FALSE(Has(run.strOut + run.strErr, "Secr3tPw")) << c.szName;
        EXPECT_TRUE(Has(run.strOut, "\"cause\":\"results-file\"")) << c.szName << ": " << run.strOut;
    }
    const SCliRun asked = RunCli({"results", "postgresql://station:Secr3tPw@db.example/line?colour=blue"});
    EXPECT_EQ(asked.nExit, 1) << Describe(asked);
    EXPECT_FALSE(Has(asked.strErr, "Secr3tPw")) << asked.strErr;
    EXPECT_EQ(CTempDir::Read(m_dir.Path("board.rx")), "") << "a board was touched";

    // Port 1 of this machine: nobody listens.
    const SCliRun away = RunCli({"-p", Ports(), "--results", "postgresql://station@127.0.0.1:1/line?connect_timeout=2",
                                 "reset", "flash", strImage},
                                Within(30s));
    EXPECT_EQ(away.nExit, 0) << Describe(away);
    EXPECT_TRUE(Has(away.strErr, "records: the database cannot be reached")) << away.strErr;
    EXPECT_TRUE(Has(away.strErr, "records: 1 record waits in the spool " + m_dir.Path("state/quorvane/spool-")))
        << away.strErr;
    EXPECT_LT(away.dSeconds, 15.0);
    const SCliRun asking = RunCli({"results", "postgresql://station@127.0.0.1:1/line?connect_timeout=2"}, Within(30s));
    EXPECT_EQ(asking.nExit, 4) << Describe(asking);
    EXPECT_TRUE(Has(asking.strErr, "cannot connect to postgresql://station@127.0.0.1:1/line")) << asking.strErr;

    // A station runs with that database's default spool: a second run on this
    // machine is refused before any board and told how to have a spool of its own.
    CCliChild station({"--results", "postgresql://station@127.0.0.1:1/line?connect_timeout=2", "station", "--ports",
                       m_dir.Path("ports/*"), "reset"});
    ASSERT_TRUE(station.WaitForErr("Ctrl-C ends", 20s));
    const SCliRun second = RunCli({"-p", Ports(), "--results", "postgresql://station@127.0.0.1:1/line?connect_timeout=2",
                                   "reset", "flash", strImage},
                                  Within(20s));
    EXPECT_EQ(second.nExit, 1) << Describe(second);
    EXPECT_TRUE(Has(second.strErr, "is in use by another process; --spool FILE gives this run a spool of its own"))
        << second.strErr;
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(20s).nExit, 130);
    board.Stop();
}

// The spool's file system fills while a station's board runs (the database
// away, so the records would wait there): the board's record is said not
// kept, the board that waits its turn is never begun, not a byte sent to it;
// exit 6 with the cause results-file.
TEST_F(CliLineDatabaseTest, ASpoolThatCannotBeWrittenStopsTheStationTakingBoards)
{
    const std::string strDisk = m_dir.Path("disk");
    ASSERT_EQ(mkdir(strDisk.c_str(), 0755), 0);
    CSmallDisk disk(strDisk, 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no small file system: " << disk.Why();
    const std::string strImage = Image(8000);
    Board({"--link", Link("first"), "--record", m_dir.Path("first.rx")});
    CCliChild station({"--json", "--results", "postgresql://station@127.0.0.1:1/line?connect_timeout=1", "--spool",
                       strDisk + "/line.spool", "station", "--ports", m_dir.Path("ports/*"), "--settle", "200",
                       "--max-boards", "1", "reset", "flash", strImage});
    ASSERT_TRUE(WaitUntil([&] { return Has(CTempDir::Read(m_dir.Path("first.rx")), "fF"); }, 20s));
    ASSERT_TRUE(disk.Fill("filler"));
    Board({"--link", Link("second"), "--record", m_dir.Path("second.rx")});
    const SCliRun run = station.Finish(30s);
    EXPECT_EQ(run.nExit, 6) << Describe(run);
    EXPECT_TRUE(Has(run.strErr, "the record of " + Link("first") + " was not kept")) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "no more boards are begun")) << run.strErr;
    EXPECT_EQ(CTempDir::Read(m_dir.Path("second.rx")), "") << "a board begun that could not be recorded";
    EXPECT_TRUE(Has(run.strOut, "\"recorded\":false")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "\"exit\":6,\"cause\":\"results-file\"")) << run.strOut;
}

// The parent killed (kill -9) in the middle of the downloads: each board's
// own process ends its run, closes its port and leaves its record for the
// spool (SPOOL.in); the next run takes them in and stores them, once, though
// each is there twice.
TEST_F(CliLineDatabaseTest, BoardsRecordThemselvesWhenTheParentIsKilled)
{
    Server(false);
    const std::string strUri = Db().Uri();
    Board();
    Board();
    const std::string strImage = Image(8000);
    CCliChild gang({"-p", Ports(), "--results", strUri, "--spool", Spool(), "reset", "flash", strImage});
    for (const auto& pSim : m_sims)
        ASSERT_TRUE(gang.WaitForErr(pSim->Path() + ": 2/2 flash", 20s));
    gang.Signal(SIGKILL);
    const SCliRun killed = gang.Finish(10s);
    ASSERT_TRUE(WaitUntil([&] { return LineCount(CTempDir::Read(Spool() + ".in")) == 2; }, 20s))
        << CTempDir::Read(Spool() + ".in") << "\nspool: " << CTempDir::Read(Spool()) << "\nrun: " << Describe(killed);

    // Each left twice, as a delivery cut off before its commit was acknowledged sends it again.
    const std::string strLeft = CTempDir::Read(Spool() + ".in");
    m_dir.Write("line.spool.in", strLeft + strLeft);
    const SCliRun next = RunCli({"-p", m_sims[0]->Path(), "--results", strUri, "--spool", Spool(), "reset"}, Within(30s));
    EXPECT_EQ(next.nExit, 0) << Describe(next);
    const std::vector<SStoreRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(Rows("result = 'interrupted' AND message LIKE '%recorded by the board''s own process%'"), 2);
    EXPECT_EQ(Rows("result = 'passed' AND commands = 'reset'"), 1);
    EXPECT_EQ(CTempDir::Read(Spool() + ".in"), "");
}

// kill -9 of the parent between a board's end and its record in the spool,
// and between the spool's fsync and the word to the board's process: each
// board's process leaves the record for SPOOL.in with the id the parent gave
// it, and the database holds each board once.
class CliLineDatabaseKillAtRecordTest : public CliLineDatabaseTest,
                                        public ::testing::WithParamInterface<const char*> {};

TEST_P(CliLineDatabaseKillAtRecordTest, EveryBoardStoredOnce)
{
    Server(false);
    const std::string strUri = Db().Uri();
    Board();
    Board();
    const std::string strImage = Image(400);
    const std::string strPaused = m_dir.Path("paused");
    setenv("QV_TEST_RECORD_PAUSE", (std::string(GetParam()) + ":" + strPaused).c_str(), 1);
    CCliChild gang({"-p", Ports(), "--results", strUri, "--spool", Spool(), "reset", "flash", strImage});
    unsetenv("QV_TEST_RECORD_PAUSE");
    struct stat st {};
    ASSERT_TRUE(WaitUntil([&] { return stat(strPaused.c_str(), &st) == 0; }, 30s));
    gang.Signal(SIGKILL);
    const SCliRun killed = gang.Finish(10s);
    ASSERT_TRUE(WaitUntil([&] { return LineCount(CTempDir::Read(Spool() + ".in")) == 2; }, 20s))
        << CTempDir::Read(Spool() + ".in") << "\nspool: " << CTempDir::Read(Spool()) << "\nrun: " << Describe(killed);

    const SCliRun next = RunCli({"-p", m_sims[0]->Path(), "--results", strUri, "--spool", Spool(), "reset"}, Within(30s));
    EXPECT_EQ(next.nExit, 0) << Describe(next);
    for (const auto& pSim : m_sims)
        EXPECT_EQ(Rows("port = '" + pSim->Path() + "' AND commands <> 'reset'"), 1) << pSim->Path();
    EXPECT_EQ(Rows(), 3);
    EXPECT_GE(Rows("result = 'passed' AND commands <> 'reset'"), 1) << "the board ended at the pause passed";
    EXPECT_EQ(CTempDir::Read(Spool() + ".in"), "");
}

INSTANTIATE_TEST_SUITE_P(Points, CliLineDatabaseKillAtRecordTest, ::testing::Values("before-write", "before-answer"),
                         [](const auto& info) { return std::string(info.param) == "before-write" ? "BeforeWrite" : "BeforeAnswer"; });

}  // namespace
