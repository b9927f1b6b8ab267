// The store when things go wrong: the server stopped and started mid-run, a
// refusal, passwords, a spool that cannot be written.
#include <signal.h>
#include <sys/resource.h>

#include "PgStoreTestBase.h"

namespace {

using namespace std::chrono_literals;

// Breaks one thing at a time around a running store (the server, a privilege, a constraint, a
// lock, a password, the room for the spool) and checks that records wait in order, that the status
// says why, and that they go out once the cause is gone. The usual sequence is to store, wait for
// the STORE_WAITING event, read the status, remove the cause, and Flush on the same store. Role,
// Sql and MakeSchema prepare the database; roles made on the way are collected in m_roles, and
// TearDown drops them in two steps around the base's own.
class PgStoreFaultTest : public PgStoreTestBase {
protected:
    void TearDown() override
    {
        std::string strIgnored;
        // PostgreSQL refuses to drop a role that still owns objects or holds grants. DROP OWNED
        // clears those, but only in the database it runs in, so it has to come while Db() is still
        // usable.
        for (const std::string& strRole : m_roles)
            Db().Exec("DROP OWNED BY " + strRole, strIgnored);
        PgStoreTestBase::TearDown();
        if (m_roles.empty())
            return;
        for (const std::string& strRole : m_roles) {
            CPgTarget target;
            // The roles are dropped over a link to the "postgres" database, as Db() is not to be
            // used after the base's TearDown. Errors are ignored here, so a failed cleanup does
            // not fail the test.
            if (!target.Parse(m_server.SocketUri("postgres"), strIgnored))
                continue;
            CPgLink link(target);
            if (link.Connect(10s, strIgnored))
                link.Exec("DROP ROLE IF EXISTS " + strRole, 10s, strIgnored);
        }
    }
    // A role of this test's own (roles belong to the whole cluster).
    std::string Role(const std::string& strWhat, const std::string& strOptions)
    {
        // Prefixed with the test database's name, so tests that run at the same time on one
        // cluster do not meet in the same role.
        const std::string strRole = Db().Name() + "_" + strWhat;
        std::string strError;
        EXPECT_TRUE(Db().Exec("CREATE ROLE " + strRole + " LOGIN " + strOptions, strError)) << strError;
        // Also noted when CREATE ROLE failed; IF EXISTS in TearDown copes with a role that is not
        // there.
        m_roles.push_back(strRole);
        return strRole;
    }
    void Sql(const std::string& strSql)
    {
        std::string strError;
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(Db().Exec(strSql, strError)) << strSql << ": " << strError;
    }
    void MakeSchema()
    {
        // A store makes the schema when it first delivers, so after Flush the tables exist and can
        // be granted, altered or locked. It leaves one row, "first", and uses a spool of its own
        // so as not to mix with the test's.
        auto pStore = Open(Settings(Db().Uri(), "schema.spool"));
        StoreOk(*pStore, Line("first"));
        ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    }

    std::vector<std::string> m_roles;
};

TEST_F(PgStoreFaultTest, AServerStoppedAndStartedMidRunLosesAndDoublesNone)
{
    // A server for this test alone, since Halt cuts off everyone connected to it. The process id
    // in the path keeps parallel runs apart.
    CPgTestServer own;
    std::string strError;
    ASSERT_TRUE(own.Start("/tmp/qv-pg-restart-" + std::to_string(getpid()), true, strError)) << strError;
    CPgTestDatabase db(own);
    ASSERT_TRUE(db.Create(strError)) << strError;
    auto pStore = Open(Settings(db.Uri()));
    constexpr int RECORDS = 300;
    for (int n = 0; n < RECORDS; ++n) {
        if (n == 100) {
            ASSERT_TRUE(own.Halt(strError)) << strError;
        }
        if (n == 150) {
            // Fifty records after the halt the store must have noticed; meanwhile Store goes on
            // taking records.
            EXPECT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
        }
        if (n == 200) {
            // Records 100 to 199 were taken while the server was down, which makes 100. Some from
            // before the halt may still be waiting too, hence at least.
            EXPECT_GE(pStore->Status().llWaiting, 100);
            ASSERT_TRUE(own.Resume(strError)) << strError;
        }
        StoreOk(*pStore, Line("r" + std::to_string(n), n));
        // Spreads the 300 records over at least 0.6 s, so that the halt and the restart fall among
        // deliveries.
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    const SStoreStatus status = pStore->Status();
    EXPECT_EQ(status.llTaken, RECORDS);
    EXPECT_EQ(status.llWaiting, 0);
    // The status tells only the present problem and is empty again after recovery; the outage
    // itself is looked up in the event texts.
    EXPECT_TRUE(status.strProblem.empty()) << status.strProblem;
    ASSERT_TRUE(status.optLastDelivery.has_value());
    EXPECT_NE(EventTexts().find("cannot be reached"), std::string::npos) << EventTexts();
    // Every record once, in the order taken.
    const auto rows = db.Rows("SELECT record_id FROM quorvane.board_record ORDER BY row_id", strError);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(RECORDS)) << strError;
    // With exactly 300 rows, each in its expected place, a lost, doubled or reordered record would
    // show.
    for (int n = 0; n < RECORDS; ++n)
        EXPECT_EQ(rows[static_cast<std::size_t>(n)][0], "r" + std::to_string(n));
}

TEST_F(PgStoreFaultTest, ARefusalKeepsTheRecordsWaitingInOrderAndSaysWhy)
{
    MakeSchema();
    const std::string strReader = Role("reader", "");
    // Reading is granted but not writing, so the role can look at the schema and its version, and
    // it is the INSERT that the server refuses.
    Sql("GRANT USAGE ON SCHEMA quorvane TO " + strReader);
    Sql("GRANT SELECT ON ALL TABLES IN SCHEMA quorvane TO " + strReader);
    auto pStore = Open(Settings(m_server.SocketUri(Db().Name(), strReader)));
    StoreOk(*pStore, Line("n1", 1));
    StoreOk(*pStore, Line("n2", 2));
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
    SStoreStatus status = pStore->Status();
    EXPECT_EQ(status.llWaiting, 2);
    EXPECT_NE(status.strProblem.find("refuses"), std::string::npos) << status.strProblem;
    EXPECT_NE(status.strProblem.find("permission denied"), std::string::npos) << status.strProblem;

    // Granted while the store is running: its next try must succeed without the store being opened
    // again.
    Sql("GRANT INSERT ON ALL TABLES IN SCHEMA quorvane TO " + strReader);
    ASSERT_TRUE(pStore->Flush(10s)) << pStore->Status().strProblem;
    EXPECT_EQ(Rows("record_id IN ('n1', 'n2')"), 2);

    // A constraint the line's database adds: the record it refuses holds the
    // ones behind it, until it is lifted; then all go, in order.
    Sql("ALTER TABLE quorvane.board_record ADD CONSTRAINT no_forbidden CHECK (station <> 'forbidden')");
    StoreOk(*pStore, Line("c1", 3, "forbidden"));
    StoreOk(*pStore, Line("c2", 4));
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
    status = pStore->Status();
    EXPECT_EQ(status.llWaiting, 2);
    EXPECT_NE(status.strProblem.find("no_forbidden"), std::string::npos) << status.strProblem;
    // c2 satisfies the constraint and is still absent: sending it past c1 would break the order.
    EXPECT_EQ(Rows("record_id IN ('c1', 'c2')"), 0);
    Sql("ALTER TABLE quorvane.board_record DROP CONSTRAINT no_forbidden");
    ASSERT_TRUE(pStore->Flush(10s)) << pStore->Status().strProblem;
    // The join yields its one row only if both records are there and c1 has the lower row_id.
    EXPECT_EQ(Db().Number("SELECT count(*) FROM quorvane.board_record a JOIN quorvane.board_record b"
                          " ON a.record_id = 'c1' AND b.record_id = 'c2' AND a.row_id < b.row_id"),
              1);
}

TEST_F(PgStoreFaultTest, AStatementTheServerHoldsEndsThereAsHereAndPilesNothingUp)
{
    MakeSchema();
    // Another session holds the table: every insert waits on its lock.
    CPgTarget target;
    std::string strError;
    ASSERT_TRUE(target.Parse(Db().Uri(), strError)) << strError;
    CPgLink holder(target);
    ASSERT_TRUE(holder.Connect(10s, strError)) << strError;
    ASSERT_EQ(holder.Exec("BEGIN", 10s, strError), EPgOutcome::PG_OK);
    // This mode conflicts with every other lock on the table, even that of a plain read. It lasts
    // until the transaction ends, which is why BEGIN comes first and COMMIT below releases it.
    ASSERT_EQ(holder.Exec("LOCK TABLE quorvane.board_record IN ACCESS EXCLUSIVE MODE", 10s, strError),
              EPgOutcome::PG_OK)
        << strError;
    SStoreSettings settings = Settings(Db().Uri());
    // Short, so that tries run out within the test. With a long bound the store would still be in
    // its first one when the status is read.
    settings.statementWait = 1500ms;
    auto pStore = Open(settings);
    StoreOk(*pStore, Line("held"));
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
    std::this_thread::sleep_for(3s);  // a few more tries
    // These are the server's words, which shows that the server itself ended the statement and not
    // only the client its waiting.
    EXPECT_NE(pStore->Status().strProblem.find("statement timeout"), std::string::npos) << pStore->Status().strProblem;
    EXPECT_EQ(pStore->Status().llWaiting, 1);
    // The server let go of each try: no queue of sessions waiting for the lock.
    EXPECT_LE(Db().Number("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND wait_event_type = 'Lock'"),
              1);
    EXPECT_LE(Db().Number("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND application_name = 'quorvane' AND pid <> pg_backend_pid()"),
              2);  // the holder's and the store's
    ASSERT_EQ(holder.Exec("COMMIT", 10s, strError), EPgOutcome::PG_OK);
    ASSERT_TRUE(pStore->Flush(10s)) << pStore->Status().strProblem;
    EXPECT_EQ(Rows("record_id = 'held'"), 1);
}

TEST_F(PgStoreFaultTest, PasswordsComeFromLibpqsPlacesAndAreNeverShown)
{
    const std::string strSecret = "Zq7-Secret-Pw";
    const std::string strRole = Role("station", "PASSWORD '" + strSecret + "'");
    // No MakeSchema here: the first store that gets in creates the schema as this role, which
    // needs CREATE on the database.
    Sql("GRANT CREATE ON DATABASE " + Db().Name() + " TO " + strRole);
    const std::string strTcp = m_server.TcpUri(Db().Name(), strRole);
    // Looks in the four places where a password could surface: the status, the store's name, the
    // event texts and the spool. The wrong password contains the searched word as well, so one
    // search covers both.
    const auto checkNoSecret = [&](CPgRecordStore& store, const std::string& strCase) {
        const SStoreStatus status = store.Status();
        EXPECT_EQ(status.strProblem.find("Secret"), std::string::npos) << strCase << ": " << status.strProblem;
        EXPECT_EQ(store.Name().find("Secret"), std::string::npos) << strCase;
        EXPECT_EQ(EventTexts().find("Secret"), std::string::npos) << strCase << ": " << EventTexts();
        EXPECT_EQ(Contents(store.SpoolPath()).find("Secret"), std::string::npos) << strCase;
    };
    {
        // libpq reads this variable when it connects, so it has to be set before the worker
        // starts.
        setenv("PGPASSWORD", "Wr0ng-Secret-Pw", 1);
        auto pStore = Open(Settings(strTcp, "wrong.spool"));
        StoreOk(*pStore, Line("p0"));
        ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
        EXPECT_NE(pStore->Status().strProblem.find("password authentication failed"), std::string::npos)
            << pStore->Status().strProblem;
        checkNoSecret(*pStore, "a wrong PGPASSWORD");
        // The environment belongs to the whole process and the worker may be connecting again. The
        // store is closed first, so that no thread reads the variable while it is removed.
        pStore.reset();
        unsetenv("PGPASSWORD");
    }
    {
        setenv("PGPASSWORD", strSecret.c_str(), 1);
        auto pStore = Open(Settings(strTcp, "env.spool"));
        StoreOk(*pStore, Line("p1"));
        EXPECT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
        checkNoSecret(*pStore, "PGPASSWORD");
        pStore.reset();
        unsetenv("PGPASSWORD");
    }
    {
        const std::string strPassFile = m_strDir + "/pgpass";
        {
            std::ofstream file(strPassFile);
            // libpq's format is host:port:database:user:password; the first four must match the
            // connection for the password to be used.
            file << "127.0.0.1:" << m_server.Port() << ":" << Db().Name() << ":" << strRole << ":" << strSecret << "\n";
        }
        // libpq ignores a password file that group or others can access.
        chmod(strPassFile.c_str(), 0600);
        setenv("PGPASSFILE", strPassFile.c_str(), 1);
        auto pStore = Open(Settings(strTcp, "pgpass.spool"));
        StoreOk(*pStore, Line("p2"));
        EXPECT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
        checkNoSecret(*pStore, ".pgpass");
        pStore.reset();
        unsetenv("PGPASSFILE");
    }
    {
        const std::string strInUri = "postgresql://" + strRole + ":" + strSecret + "@127.0.0.1:" +
                                     std::to_string(m_server.Port()) + "/" + Db().Name();
        auto pStore = Open(Settings(strInUri, "uri.spool"));
        StoreOk(*pStore, Line("p3"));
        EXPECT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
        checkNoSecret(*pStore, "the URI's password");
        // The same URI towards a database that is not there: the server's answer names no password.
        const std::string strMissing = "postgresql://" + strRole + ":" + strSecret + "@127.0.0.1:" +
                                       std::to_string(m_server.Port()) + "/no_such_db";
        auto pMissing = Open(Settings(strMissing, "missing.spool"));
        StoreOk(*pMissing, Line("p4"));
        ASSERT_TRUE(WaitForEvent(*pMissing, EStoreEventKind::STORE_WAITING, 10s));
        EXPECT_NE(pMissing->Status().strProblem.find("no_such_db"), std::string::npos) << pMissing->Status().strProblem;
        checkNoSecret(*pMissing, "a URI with a password, refused");
    }
    // One record for each place a password can come from: the environment, the password file and
    // the URI.
    EXPECT_EQ(Rows("record_id IN ('p1', 'p2', 'p3')"), 3);
    // p0 stayed behind in wrong.spool. Each case has a spool of its own, so a later store with the
    // right password does not deliver it.
    EXPECT_EQ(Rows("record_id = 'p0'"), 0);
}

TEST_F(PgStoreFaultTest, ASpoolThatCannotBeWrittenTakesNoRecordAndSaysSo)
{
    auto pStore = Open(Settings(Db().Uri()));
    StoreOk(*pStore, Line("d1", 1));
    ASSERT_TRUE(pStore->Flush(30s));
    // By default this signal ends the process when a write passes the file size limit; ignored, it
    // lets the write fail with an error that the store can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Only the soft limit is lowered, and the hard one stays, so the process may raise it again
    // afterwards.
    limit.rlim_cur = 64;  // less than one record: the disk is full
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string strError;
    const EStoreTake eTake = pStore->Store(Line("d2", 2), strError);
    // The limit holds for every file the process writes, so it is lifted right after the one Store
    // call and before the checks, whose output might go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(eTake, EStoreTake::STORE_SPOOL_FAILED);
    EXPECT_NE(strError.find(pStore->SpoolPath()), std::string::npos) << strError;
    EXPECT_NE(pStore->Status().strSpoolProblem.find("cannot be written"), std::string::npos);
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_SPOOL_FAILED, 5s));
    // A write may still put down the bytes that fit under the limit. The empty spool shows that no
    // piece of d2 is left for the next record to be appended to.
    EXPECT_EQ(Contents(pStore->SpoolPath()), "");
    // Room again: records are taken again.
    StoreOk(*pStore, Line("d3", 3));
    ASSERT_TRUE(pStore->Flush(30s));
    // d1 and d3. The caller was told that d2 was not taken, so it must not turn up later.
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Rows("record_id = 'd2'"), 0);
}

}  // namespace
