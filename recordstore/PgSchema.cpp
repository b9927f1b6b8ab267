/*
 * Finds out which version of the records' schema a database has and brings it up to date in one
 * transaction. PgEnsureSchema asks PgSchemaVersion, returns at once when the version matches, and
 * otherwise takes a lock, asks again and runs the statement lists that are due. Version -1 stands
 * for no table, 0 for a table without a version mark. PgCreateSchemaV0 and PgUpgrade0To1 open no
 * transaction themselves, so a caller that wants all or nothing must begin one.
 */
#include "PgSchema.h"

#include <vector>

namespace {

// Any fixed number would do; the text makes it ours.
const char* const LOCK_SQL = "SELECT pg_advisory_xact_lock(hashtext('quorvane.board_record schema'))";

// record_id is not unique in this form. row_id is handed out by the server in rising order, which
// lets the upgrade tell a record's first row from its repeats.
const std::vector<const char*> V0_FORM = {
    "CREATE SCHEMA IF NOT EXISTS quorvane",
    "CREATE TABLE quorvane.board_record ("
    " row_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " record_id text NOT NULL,"
    " time timestamptz NOT NULL,"
    " station text NOT NULL,"
    " port text NOT NULL,"
    " device text NOT NULL,"
    " by_id text NOT NULL,"
    " unit integer NOT NULL,"
    " image text NOT NULL,"
    " image_size bigint NOT NULL,"
    " image_sha256 text NOT NULL,"
    " lines_sent integer NOT NULL,"
    " lines_total integer NOT NULL,"
    " duration double precision NOT NULL,"
    " result text NOT NULL,"
    " exit integer NOT NULL,"
    " cause text NOT NULL,"
    " message text NOT NULL,"
    " version text NOT NULL,"
    " commands text NOT NULL,"
    " record json NOT NULL,"
    " stored timestamptz NOT NULL DEFAULT now())",
};

// The order counts: with rows 3, 7 and 9 for one record_id the DELETE keeps 3, and the UNIQUE
// constraint would fail if the repeats were still there. The store's ON CONFLICT (record_id) needs
// that constraint. The primary key and CHECK (single) together limit schema_version to one row.
const std::vector<const char*> V0_TO_V1 = {
    // Before the id was unique a record could be there twice: its first row stays.
    "DELETE FROM quorvane.board_record a USING quorvane.board_record b"
    " WHERE a.record_id = b.record_id AND a.row_id > b.row_id",
    "ALTER TABLE quorvane.board_record ADD CONSTRAINT board_record_record_id_key UNIQUE (record_id)",
    "CREATE INDEX board_record_time_idx ON quorvane.board_record (time)",
    // Covering: the questions read a station's boards from the index alone, in its order.
    "CREATE INDEX board_record_station_idx ON quorvane.board_record (station, time)"
    " INCLUDE (image, image_sha256, cause, result, duration, port, row_id)",
    "CREATE INDEX board_record_image_idx ON quorvane.board_record (image, time)",
    "CREATE INDEX board_record_cause_idx ON quorvane.board_record (cause, time)",
    "CREATE TABLE quorvane.schema_version ("
    " single boolean PRIMARY KEY DEFAULT true CHECK (single),"
    " version integer NOT NULL,"
    " changed timestamptz NOT NULL DEFAULT now())",
    "INSERT INTO quorvane.schema_version (version) VALUES (1)",
};

EPgOutcome RunAll(CPgLink& link, const std::vector<const char*>& statements, std::chrono::milliseconds wait,
                  std::string& strError)
{
    // Stops at the first failure: inside a transaction PostgreSQL would refuse the statements
    // after it anyway.
    for (const char* pszSql : statements) {
        const EPgOutcome eOutcome = link.Exec(pszSql, wait, strError);
        if (eOutcome != EPgOutcome::PG_OK)
            return eOutcome;
    }
    return EPgOutcome::PG_OK;
}

// Hands back the outcome it was given and drops the ROLLBACK's own error, so the caller reports
// what went wrong first.
EPgOutcome Rollback(CPgLink& link, EPgOutcome eOutcome, std::chrono::milliseconds wait)
{
    std::string strIgnored;
    if (link.Connected())
        link.Exec("ROLLBACK", wait, strIgnored);
    return eOutcome;
}

}  // namespace

EPgOutcome PgSchemaVersion(CPgLink& link, std::chrono::milliseconds wait, int& nVersion, std::string& strError)
{
    CPgResult result;
    // to_regclass gives NULL for a missing table, where selecting from it would raise an error and
    // abort the transaction PgEnsureSchema has open.
    EPgOutcome eOutcome = link.Exec(
        "SELECT to_regclass('quorvane.board_record') IS NOT NULL, to_regclass('quorvane.schema_version') IS NOT NULL",
        {}, wait, result, strError);
    if (eOutcome != EPgOutcome::PG_OK)
        return eOutcome;
    const bool bRecords = result.Text(0, 0) == "t";
    const bool bVersion = result.Text(0, 1) == "t";
    if (!bVersion) {
        nVersion = bRecords ? 0 : -1;
        return EPgOutcome::PG_OK;
    }
    eOutcome = link.Exec("SELECT version FROM quorvane.schema_version", {}, wait, result, strError);
    if (eOutcome != EPgOutcome::PG_OK)
        return eOutcome;
    // A version table without exactly one row reads as version 0.
    nVersion = result.Rows() == 1 ? static_cast<int>(result.Int(0, 0)) : 0;
    return EPgOutcome::PG_OK;
}

EPgOutcome PgCreateSchemaV0(CPgLink& link, std::chrono::milliseconds wait, std::string& strError)
{
    return RunAll(link, V0_FORM, wait, strError);
}

EPgOutcome PgUpgrade0To1(CPgLink& link, std::chrono::milliseconds wait, std::string& strError)
{
    return RunAll(link, V0_TO_V1, wait, strError);
}

EPgOutcome PgEnsureSchema(CPgLink& link, std::chrono::milliseconds wait, std::string& strError)
{
    int nVersion = -1;
    EPgOutcome eOutcome = PgSchemaVersion(link, wait, nVersion, strError);
    if (eOutcome != EPgOutcome::PG_OK || nVersion == RECORD_SCHEMA_VERSION)
        return eOutcome;
    // The advisory lock lasts until the transaction ends, so BEGIN comes first and COMMIT or
    // ROLLBACK releases it. Table changes are transactional in PostgreSQL too, so a failed upgrade
    // leaves nothing half made.
    eOutcome = link.Exec("BEGIN", wait, strError);
    if (eOutcome != EPgOutcome::PG_OK)
        return eOutcome;
    // Looked at again under the lock: another station may have done it meanwhile.
    eOutcome = link.Exec(LOCK_SQL, wait, strError);
    if (eOutcome == EPgOutcome::PG_OK)
        eOutcome = PgSchemaVersion(link, wait, nVersion, strError);
    if (eOutcome != EPgOutcome::PG_OK)
        return Rollback(link, eOutcome, wait);
    if (nVersion > RECORD_SCHEMA_VERSION) {
        strError = link.Target().Name() + ": the records' schema there is version " + std::to_string(nVersion) +
                   ", newer than this program's " + std::to_string(RECORD_SCHEMA_VERSION);
        return Rollback(link, EPgOutcome::PG_REFUSED, wait);
    }
    // An empty database has -1 and goes through both steps, a version 0 table through the second
    // alone. If another station has already upgraded to version 1, neither runs and COMMIT ends a
    // transaction that changed nothing.
    if (nVersion < 0)
        eOutcome = PgCreateSchemaV0(link, wait, strError);
    if (eOutcome == EPgOutcome::PG_OK && nVersion < 1)
        eOutcome = PgUpgrade0To1(link, wait, strError);
    if (eOutcome == EPgOutcome::PG_OK)
        eOutcome = link.Exec("COMMIT", wait, strError);
    if (eOutcome != EPgOutcome::PG_OK)
        return Rollback(link, eOutcome, wait);
    return EPgOutcome::PG_OK;
}
