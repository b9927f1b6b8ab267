// The store against the server: many writers at once, every record once,
// whole, and a server that is not there or never answers.
#include <netinet/in.h>
#include <sys/socket.h>

#include "ChildProcess.h"
#include "PgStoreTestBase.h"

namespace {

using namespace std::chrono_literals;

// Runs the record store against a real database and against local ports that refuse or stay
// silent, then compares three views of the outcome: the store's status counters, its spool file
// and the rows on the server. A stored line goes to the spool first, a worker sends it, and Flush
// waits for the worker, so the tests that count rows call Flush or wait for the writer processes
// before they query. Tests of a second run let the first store go out of scope before they open
// another on the same spool.
class PgRecordStoreTest : public PgStoreTestBase {};

// A port on 127.0.0.1 that nothing listens on, or (bListen) that takes
// connections into its backlog and never says a word.
class CLocalPort {
public:
    explicit CLocalPort(bool bListen)
    {
        m_nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port; a fixed number could
        // collide with another process.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t nSize = sizeof address;
        // bind does not hand back the port it picked, so it is read from the socket. It comes in
        // network byte order, hence the ntohs.
        getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &nSize);
        m_nPort = ntohs(address.sin_port);
        if (bListen) {
            // The kernel completes handshakes for a listening socket by itself. Nothing here calls
            // accept, so a client gets its connection and then waits for a reply that does not
            // come.
            listen(m_nFd, 16);
        } else {
            // With the socket closed, a connect to this port is refused at once. The number stays
            // in m_nPort for Uri(), and -1 tells the destructor there is nothing left to close.
            close(m_nFd);
            m_nFd = -1;
        }
    }
    ~CLocalPort()
    {
        if (m_nFd >= 0)
            close(m_nFd);
    }
    std::string Uri() const { return "postgresql://postgres@127.0.0.1:" + std::to_string(m_nPort) + "/line"; }

private:
    int m_nFd = -1;
    int m_nPort = 0;
};

TEST_F(PgRecordStoreTest, ThreadsWithConnectionsOfTheirOwnStoreEachRecordOnce)
{
    // Eight stations start at once against a database without the schema:
    // it is made once, and records that two of them send are stored once.
    constexpr int STATIONS = 8, RECORDS = 50, SHARED = 10;
    std::vector<std::thread> threads;
    // -1 marks a station whose Open or Flush failed. Each thread writes its own element and the
    // vector is not resized, so no lock is needed.
    std::vector<long long> delivered(STATIONS, -1);
    for (int nStation = 0; nStation < STATIONS; ++nStation) {
        // nStation is captured by value because the loop changes it while the threads run. The
        // rest is held by reference, which the joins below keep valid.
        threads.emplace_back([&, nStation] {
            std::string strError;
            auto pStore = CPgRecordStore::Open(Settings(Db().Uri(), "s" + std::to_string(nStation)), strError);
            if (!pStore)
                return;
            // The stations form a ring: station 2 also sends for 3, and station 7 for (7 + 1) % 8
            // = 0.
            const int nNext = (nStation + 1) % STATIONS;
            for (int n = 0; n < RECORDS; ++n) {
                pStore->Store(Line("t" + std::to_string(nStation) + "-" + std::to_string(n), n), strError);
                // The first ten ids of the neighbour, built from the same arguments, so both
                // senders hand over an identical line while the neighbour is sending it too.
                if (n < SHARED)
                    pStore->Store(Line("t" + std::to_string(nNext) + "-" + std::to_string(n), n), strError);
            }
            if (pStore->Flush(60s))
                delivered[static_cast<std::size_t>(nStation)] = pStore->Status().llDelivered;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A record the server already had still counts as delivered: each station reports 50 + 10 =
    // 60, although the table ends up with fewer rows than were sent.
    for (int nStation = 0; nStation < STATIONS; ++nStation)
        EXPECT_EQ(delivered[static_cast<std::size_t>(nStation)], RECORDS + SHARED) << "station " << nStation;
    // 8 * 60 = 480 lines were sent, 8 * 10 = 80 of them duplicates, which leaves 400 rows.
    EXPECT_EQ(Rows(), STATIONS * RECORDS);
    EXPECT_EQ(Db().Number("SELECT count(DISTINCT record_id) FROM quorvane.board_record"), STATIONS * RECORDS);
    EXPECT_EQ(Db().Number("SELECT count(*) FROM quorvane.schema_version"), 1);
    std::string strError;
    // t3-7 is one of the shared records (7 < 10), sent by stations 2 and 3. Its text is compared
    // whole, so a server that reformatted the record would fail here.
    const auto rows = Db().Rows("SELECT record::text FROM quorvane.board_record WHERE record_id = 't3-7'", strError);
    ASSERT_EQ(rows.size(), 1u) << strError;
    EXPECT_EQ(rows[0][0], Line("t3-7", 7));
}

TEST_F(PgRecordStoreTest, StationProcessesStoreAtOnceEachRecordOnce)
{
    constexpr int PROCESSES = 6, RECORDS = 40;
    std::vector<std::unique_ptr<CChildProcess>> children;
    for (int n = 0; n < PROCESSES; ++n) {
        children.push_back(std::make_unique<CChildProcess>());
        // The children are all started before the first Finish, so that they overlap and compete
        // for creating the schema. Each gets a path and a prefix of its own, which keeps the 6 *
        // 40 = 240 ids distinct.
        ASSERT_TRUE(children.back()->Start({QV_RECORD_WRITER, Db().Uri(), m_strDir + "/p" + std::to_string(n),
                                            "p" + std::to_string(n) + "-", std::to_string(RECORDS)}))
            << children.back()->Error();
    }
    for (auto& pChild : children) {
        const SChildExit& exit = pChild->Finish(90s);
        EXPECT_TRUE(exit.Exited(0)) << exit.Describe() << ": " << pChild->Out() << pChild->Err();
    }
    EXPECT_EQ(Rows(), PROCESSES * RECORDS);
    EXPECT_EQ(Db().Number("SELECT count(DISTINCT record_id) FROM quorvane.board_record"), PROCESSES * RECORDS);
    // Each station's records in the order it took them.
    EXPECT_EQ(Db().Number("SELECT count(*) FROM (SELECT station, time, lag(time) OVER (PARTITION BY station ORDER BY"
                          " row_id) AS before FROM quorvane.board_record) s WHERE before >= time"),
              0);
}

TEST_F(PgRecordStoreTest, EveryFieldLandsInItsColumnAndTheRecordStaysWhole)
{
    STestRecord r;
    // Quotes, spaces and non-ASCII letters in the fields would break a statement that pasted
    // values into its SQL text.
    r.strId = "st\u00e4tion-7/1234/9";
    r.strStation = "Linie 3 'S\u00fcd'";
    r.strPort = "/tmp/rack/usb-board-\"A\"";
    r.strDevice = "";
    r.strById = "";
    r.nUnit = 4;
    r.strImage = "/srv/images/back plane.hex";
    // Above 2^32 = 4294967296, so a 32-bit step anywhere on the way to the column would show.
    r.llImageSize = 5000000000;
    r.nLinesSent = 30;
    r.nLinesTotal = 251;
    r.dDuration = 0.1 + 0.2;  // not a short decimal: stored as the same double
    r.strResult = "failed";
    r.nExit = 5;
    r.strCause = "board-error";
    r.strMessage = "flash image.hex on /tmp/b: the board answered 'C' (checksum error) to line 30 of 251";
    // The length is given because the string holds a NUL, at which a plain literal would end after
    // "ZR". The six bytes are Z, R, NUL, 7f, c3 and bf.
    r.strVersion = std::string("ZR\0\x7f\xc3\xbf", 6);
    const std::string strLine = TestRecordLine(r);
    {
        auto pStore = Open(Settings(Db().Uri()));
        StoreOk(*pStore, strLine);
        ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    }
    std::string strError;
    // The duration is compared inside the server, which avoids a detour through decimal text: 0.1
    // + 0.2 is 0.30000000000000004 as a double, so a value rounded to 0.3 would give "f".
    const auto rows = Db().Rows(
        "SELECT record_id, to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), station, port, device,"
        " by_id, unit, image, image_size, image_sha256, lines_sent, lines_total, duration = 0.1::float8 + 0.2::float8,"
        " result, exit, cause, message, version, commands, record::text FROM quorvane.board_record",
        strError);
    ASSERT_EQ(rows.size(), 1u) << strError;
    // A PostgreSQL text value cannot hold a NUL, so the version column has U+FFFD (EF BF BD) in
    // its place. The record column still equals the line as it was sent.
    const std::vector<std::string> expected = {r.strId, "2026-12-18T00:00:00.000Z", r.strStation, r.strPort, "", "",
                                               "4", r.strImage, "5000000000", r.strImageSha256, "30", "251", "t",
                                               "failed", "5", "board-error", r.strMessage,
                                               "ZR\xEF\xBF\xBD\x7f\xc3\xbf", r.strCommands, strLine};
    EXPECT_EQ(rows[0], expected);
}

TEST_F(PgRecordStoreTest, ARecordDeliveredTwiceIsStoredOnce)
{
    {
        auto pStore = Open(Settings(Db().Uri()));
        StoreOk(*pStore, Line("a", 1));
        StoreOk(*pStore, Line("a", 1));  // the same record again
        ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    }
    // A station that died after the commit and before the spool let go:
    // its next run sends "a" again.
    {
        // The inner scope closes the file before Open, so both lines are on hand when the store
        // reads its spool.
        std::ofstream spool(m_strDir + "/line.spool");
        spool << Line("a", 1) << "\n" << Line("b", 2) << "\n";
    }
    auto pStore = Open(Settings(Db().Uri()));
    EXPECT_EQ(pStore->Status().llWaiting, 2);
    ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    EXPECT_EQ(Rows(), 2);
    // "a" was handed over three times, twice in the first run and once from the spool, and still
    // has one row.
    EXPECT_EQ(Rows("record_id = 'a'"), 1);
    EXPECT_EQ(Contents(m_strDir + "/line.spool"), "");
}

TEST_F(PgRecordStoreTest, AServerThatCannotBeReachedIsNoErrorAndTheRecordsWait)
{
    CLocalPort nobody(false);
    auto pStore = Open(Settings(nobody.Uri()));
    ASSERT_TRUE(pStore);
    StoreOk(*pStore, Line("w1"));
    // The worker finds out about the server on its own thread, so the status is read only after
    // its event has come.
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
    const SStoreStatus status = pStore->Status();
    EXPECT_EQ(status.llWaiting, 1);
    EXPECT_EQ(status.llDelivered, 0);
    EXPECT_FALSE(status.bServerAnswers);
    EXPECT_NE(status.strProblem.find("cannot be reached"), std::string::npos) << status.strProblem;
    EXPECT_NE(status.strProblem.find(pStore->Name()), std::string::npos) << status.strProblem;
    EXPECT_EQ(Contents(m_strDir + "/line.spool"), Line("w1") + "\n");
}

TEST_F(PgRecordStoreTest, AServerThatNeverAnswersHoldsNoStation)
{
    CLocalPort silent(true);
    SStoreSettings settings = Settings(silent.Uri());
    // Longer than the 5 s allowed for closing below, so a destructor that sat out the whole
    // connect would fail the test.
    settings.connectWait = 10s;
    auto pStore = Open(settings);
    ASSERT_TRUE(pStore);
    const auto tpStore = std::chrono::steady_clock::now();
    for (int n = 0; n < 5; ++n)
        StoreOk(*pStore, Line("s" + std::to_string(n), n));
    const auto storeTime = std::chrono::steady_clock::now() - tpStore;
    EXPECT_LT(storeTime, 2s) << "Store waited for the network";
    std::this_thread::sleep_for(300ms);  // the worker is in its connect now
    const auto tpClose = std::chrono::steady_clock::now();
    pStore.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - tpClose, 5s) << "closing waited for the connect's bound";
    // The records stay for the next run.
    auto pAgain = Open(Settings(silent.Uri()));
    EXPECT_EQ(pAgain->Status().llWaiting, 5);
}

TEST_F(PgRecordStoreTest, WhatCannotWorkIsAnErrorAtOnce)
{
    struct SCase {
        std::string strUri;
        std::string strSpool;
        const char* pszError;
    };
    // Two URIs that do not parse, then two spool paths that cannot work: one in a directory that
    // does not exist, one that is itself a directory.
    const SCase cases[] = {
        {"postgresql://u:Open-Secret-1@[::1/db", m_strDir + "/a.spool", "URI"},
        {"postgresql://u:Open-Secret-1@h/db?no_such_parameter=1", m_strDir + "/b.spool", "no_such_parameter"},
        {Db().Uri(), m_strDir + "/missing/c.spool", "is missing"},
        {Db().Uri(), m_strDir, "cannot be opened"},
    };
    for (const SCase& c : cases) {
        SStoreSettings settings = Settings(c.strUri);
        settings.strSpoolPath = c.strSpool;
        std::string strError;
        EXPECT_FALSE(CPgRecordStore::Open(settings, strError)) << c.strUri;
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        // The first two URIs carry a password, and an error that quoted the URI would leak it.
        EXPECT_EQ(strError.find("Open-Secret-1"), std::string::npos) << strError;
    }
}

TEST_F(PgRecordStoreTest, LinesThatAreNoRecordAreRefusedOrSetAside)
{
    {
        std::ofstream spool(m_strDir + "/line.spool");
        // The bad line stands between two good ones, to show that it neither stops the worker nor
        // takes its neighbours along.
        spool << Line("g1", 1) << "\n{\"time\":\"garbage\"}\n" << Line("g2", 2) << "\n";
    }
    auto pStore = Open(Settings(Db().Uri()));
    std::string strError;
    EXPECT_EQ(pStore->Store("{\"id\":\"x\"}", strError), EStoreTake::STORE_NOT_RECORD);
    EXPECT_NE(strError.find("no board record"), std::string::npos) << strError;
    // Flush succeeds although a line was set aside: a rejected line no longer counts as waiting.
    ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_REJECTED, 5s));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(pStore->Status().llRejected, 1);
    // Lines found in the spool at Open are not counted as taken, and the one given to Store was
    // refused, so the count stays 0.
    EXPECT_EQ(pStore->Status().llTaken, 0);
    EXPECT_EQ(Contents(m_strDir + "/line.spool.rejected"), "{\"time\":\"garbage\"}\n");
    EXPECT_EQ(Contents(m_strDir + "/line.spool"), "");
}

}  // namespace
