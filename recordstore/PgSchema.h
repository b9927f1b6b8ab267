// The program's schema in the database: the PostgreSQL schema "quorvane"
// with the table board_record (one row per board: every field of the
// record, its time as timestamptz, the record's JSON kept whole) and
// schema_version (one row: the version of this form).
//
//   version 0  board_record alone, without a version, a unique record id or
//              indexes (an early form; the upgrade path starts there)
//   version 1  record_id unique (a record sent twice is stored once),
//              indexes by time, station (covering what the questions read),
//              image and cause, schema_version
//
// A database without the schema gets it: the version 0 form is made and
// upgraded step by step, so a new database and an old one go the same way.
// All of it runs in one transaction under an advisory lock, so stations that
// start at once against an empty database do not race. A version newer than
// the program's is left alone and reported.
#pragma once

#include <chrono>
#include <string>

#include "PgLink.h"

constexpr int RECORD_SCHEMA_VERSION = 1;

// The version found: -1 for no schema, 0 for the unversioned form.
EPgOutcome PgSchemaVersion(CPgLink& link, std::chrono::milliseconds wait, int& nVersion, std::string& strError);

// Creates or upgrades the schema to RECORD_SCHEMA_VERSION. PG_REFUSED with
// strError for a newer version, or when the server refuses the change (a role
// without the right to create).
EPgOutcome PgEnsureSchema(CPgLink& link, std::chrono::milliseconds wait, std::string& strError);

// One step each, inside a transaction the caller holds: make the version 0
// form; upgrade version 0 to 1 (a record id stored more than once keeps its
// first row only).
EPgOutcome PgCreateSchemaV0(CPgLink& link, std::chrono::milliseconds wait, std::string& strError);
EPgOutcome PgUpgrade0To1(CPgLink& link, std::chrono::milliseconds wait, std::string& strError);
