// The program's schema: made in an empty database, upgraded from version 0,
// and a newer one left alone.
#include "PgRecordQuery.h"
#include "PgSchema.h"
#include "PgStoreTestBase.h"

namespace {

using namespace std::chrono_literals;

// Checks how the schema is created, upgraded and refused, both by calling the schema functions
// directly and through a store that meets the database in that state. SetUp opens a link of the
// test's own for the direct calls, while Db() serves to inspect and alter the tables from the
// side. Each test first brings the database to a known version, then looks at the version number,
// the index names and the rows that result.
class PgSchemaTest : public PgStoreTestBase {
protected:
    void SetUp() override
    {
        // The base comes first because Db() is used right after it. A failed ASSERT in SetUp makes
        // gtest skip the test body, so the tests can rely on a connected link.
        PgStoreTestBase::SetUp();
        std::string strError;
        ASSERT_TRUE(m_target.Parse(Db().Uri(), strError)) << strError;
        m_pLink = std::make_unique<CPgLink>(m_target);
        ASSERT_TRUE(m_pLink->Connect(10s, strError)) << strError;
    }
    int Version()
    {
        // -1 is the answer for a database without the schema, so -2 shows that the call wrote
        // nothing.
        int nVersion = -2;
        std::string strError;
        EXPECT_EQ(PgSchemaVersion(*m_pLink, 10s, nVersion, strError), EPgOutcome::PG_OK) << strError;
        return nVersion;
    }
    std::vector<std::string> Indexes()
    {
        std::string strError;
        std::vector<std::string> names;
        for (const auto& row : Db().Rows("SELECT indexname FROM pg_indexes WHERE schemaname = 'quorvane'"
                                         " AND tablename = 'board_record' ORDER BY indexname",
                                         strError))
            names.push_back(row[0]);
        return names;
    }

    CPgTarget m_target;
    // Declared after m_target and therefore destroyed before it, so the link does not outlive the
    // target it was made from.
    std::unique_ptr<CPgLink> m_pLink;
};

// In the order Indexes() returns them, sorted by name, since the vectors are compared element by
// element.
const std::vector<std::string> VERSION_1_INDEXES = {
    "board_record_cause_idx", "board_record_image_idx",   "board_record_pkey",
    "board_record_record_id_key", "board_record_station_idx", "board_record_time_idx"};

TEST_F(PgSchemaTest, AnEmptyDatabaseGetsTheCurrentFormOnce)
{
    EXPECT_EQ(Version(), -1);
    std::string strError;
    ASSERT_EQ(PgEnsureSchema(*m_pLink, 30s, strError), EPgOutcome::PG_OK) << strError;
    EXPECT_EQ(Version(), RECORD_SCHEMA_VERSION);
    EXPECT_EQ(Indexes(), VERSION_1_INDEXES);
    // The second call finds the current version and must change nothing: schema_version still has
    // one row.
    ASSERT_EQ(PgEnsureSchema(*m_pLink, 30s, strError), EPgOutcome::PG_OK) << strError;
    EXPECT_EQ(Db().Number("SELECT count(*) FROM quorvane.schema_version"), 1);
}

TEST_F(PgSchemaTest, Version0IsUpgradedAndARecordStoredTwiceKeepsItsFirstRow)
{
    std::string strError;
    // The test supplies the transaction around the version 0 statements, so the old form appears
    // as a whole or not at all.
    ASSERT_EQ(m_pLink->Exec("BEGIN", 10s, strError), EPgOutcome::PG_OK);
    ASSERT_EQ(PgCreateSchemaV0(*m_pLink, 10s, strError), EPgOutcome::PG_OK) << strError;
    ASSERT_EQ(m_pLink->Exec("COMMIT", 10s, strError), EPgOutcome::PG_OK);
    EXPECT_EQ(Version(), 0);
    // Only the primary key: without a unique index on record_id, the two equal ids below are
    // accepted.
    EXPECT_EQ(Indexes(), std::vector<std::string>{"board_record_pkey"});
    // What version 0 allowed: the same record twice.
    for (const char* pszStation : {"first", "second"}) {
        ASSERT_TRUE(Db().Exec(std::string("INSERT INTO quorvane.board_record (record_id, time, station, port, device,"
                                          " by_id, unit, image, image_size, image_sha256, lines_sent, lines_total,"
                                          " duration, result, exit, cause, message, version, commands, record)"
                                          " VALUES ('dup', now(), '") +
                                  pszStation + "', 'p', '', '', 0, '', -1, '', 0, 0, 1.5, 'passed', 0, 'none', '',"
                                               " '', '', '{}')",
                              strError))
            << strError;
    }
    // A station that reaches it upgrades it, then stores what it has.
    auto pStore = Open(Settings(Db().Uri()));
    // The upgrade has to reduce the two "dup" rows to one before record_id can be unique. This
    // third "dup" then meets the existing row and adds nothing, so the station stays "first".
    StoreOk(*pStore, Line("dup"));
    StoreOk(*pStore, Line("new"));
    ASSERT_TRUE(pStore->Flush(30s)) << pStore->Status().strProblem;
    EXPECT_EQ(Version(), 1);
    EXPECT_EQ(Indexes(), VERSION_1_INDEXES);
    const auto rows = Db().Rows("SELECT record_id, station FROM quorvane.board_record ORDER BY row_id", strError);
    ASSERT_EQ(rows.size(), 2u) << strError;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"dup", "first"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"new", "station-1"}));
}

TEST_F(PgSchemaTest, ANewerSchemaIsLeftAloneAndSaidSo)
{
    std::string strError;
    ASSERT_EQ(PgEnsureSchema(*m_pLink, 30s, strError), EPgOutcome::PG_OK) << strError;
    // Only the number is raised; the tables keep the form of version 1. The refusal therefore
    // rests on the number alone.
    ASSERT_TRUE(Db().Exec("UPDATE quorvane.schema_version SET version = 2", strError)) << strError;
    EXPECT_EQ(PgEnsureSchema(*m_pLink, 30s, strError), EPgOutcome::PG_REFUSED);
    EXPECT_NE(strError.find("version 2, newer than this program's 1"), std::string::npos) << strError;
    // Opening the store still works and it still takes records, which then wait in the spool.
    // CPgRecordQuery below has nowhere to keep anything and fails in its Open.
    auto pStore = Open(Settings(Db().Uri()));
    StoreOk(*pStore, Line("x"));
    ASSERT_TRUE(WaitForEvent(*pStore, EStoreEventKind::STORE_WAITING, 10s));
    EXPECT_NE(pStore->Status().strProblem.find("newer"), std::string::npos) << pStore->Status().strProblem;
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(CPgRecordQuery::Open(Db().Uri(), 10s, strError));
    EXPECT_NE(strError.find("newer"), std::string::npos) << strError;
}

}  // namespace
