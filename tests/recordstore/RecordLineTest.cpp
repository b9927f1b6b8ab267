// A record's line, its times, and the names a database is shown by.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PgTarget.h"
#include "PgTestKit.h"
#include "RecordLine.h"
#include "RecordTime.h"

namespace {

TEST(RecordTime, RecordFormRoundTripsAndRefusesWhatIsNoDay)
{
    struct SCase {
        const char* pszText;
        bool bOk;
        long long llMs;
    };
    const SCase cases[] = {
        {"1970-01-01T00:00:00.000Z", true, 0},
        {"2026-12-18T22:31:05.123Z", true, 1797633065123},
        {"2028-02-29T23:59:59.999Z", true, 1835481599999},
        {"1969-12-31T23:59:59.999Z", true, -1},
        {"2026-02-29T00:00:00.000Z", false, 0},  // no leap year
        {"2026-13-01T00:00:00.000Z", false, 0},
        {"2026-12-18T24:00:00.000Z", false, 0},
        {"2026-12-18T22:31:05Z", false, 0},      // the record form has milliseconds
        {"2026-12-18T22:31:05.123", false, 0},   // and is UTC
        {"2026-12-18 22:31:05.123Z", false, 0},
        {"2026-12-18T22:31:05.123Z ", false, 0},
        {"", false, 0},
    };
    for (const SCase& c : cases) {
        long long llMs = 0;
        EXPECT_EQ(ParseRecordTime(c.pszText, llMs), c.bOk) << c.pszText;
        if (c.bOk) {
            EXPECT_EQ(llMs, c.llMs) << c.pszText;
            EXPECT_EQ(RecordTimeText(llMs), c.pszText);
        }
    }
}

TEST(RecordTime, BoundsTakeTheFormsPeopleTypeWithTheirZone)
{
    struct SCase {
        const char* pszText;
        bool bOk;
        const char* pszUtc;
    };
    const SCase cases[] = {
        {"2026-12-18", true, "2026-12-18T00:00:00.000Z"},
        {"2026-12-18T22:31", true, "2026-12-18T22:31:00.000Z"},
        {"2026-12-18 22:31:05", true, "2026-12-18T22:31:05.000Z"},
        {"2026-12-18T22:31:05.5", true, "2026-12-18T22:31:05.500Z"},
        {"2026-12-18T22:31:05.123456Z", true, "2026-12-18T22:31:05.123Z"},
        {"2026-12-18T22:31+01:00", true, "2026-12-18T21:31:00.000Z"},
        {"2026-12-18T22:31-0500", true, "2026-12-19T03:31:00.000Z"},
        {"2026-12-18Z", true, "2026-12-18T00:00:00.000Z"},
        {"2026-12-32", false, ""},
        {"18.12.2026", false, ""},
        {"2026-12-18T22", false, ""},
        {"2026-12-18T22:31 CET", false, ""},
        {"2026-12-18T22:31+25:00", false, ""},
        {"yesterday", false, ""},
    };
    for (const SCase& c : cases) {
        long long llMs = 0;
        std::string strError;
        EXPECT_EQ(ParseTimeBound(c.pszText, llMs, strError), c.bOk) << c.pszText;
        if (c.bOk)
            EXPECT_EQ(RecordTimeText(llMs), c.pszUtc) << c.pszText;
        else
            EXPECT_NE(strError.find(c.pszText), std::string::npos) << strError;
    }
    EXPECT_EQ(HourText(HourStart(1797633065123)), "2026-12-18T22:00Z");
    EXPECT_EQ(HourText(HourStart(-1)), "1969-12-31T23:00Z");
}

TEST(RecordLine, EveryFieldIsReadAndTheLineKeptWhole)
{
    STestRecord r;
    r.strId = "station-1/4711/1";
    r.strStation = "Linie 3 \u00e4\u00f6";
    r.strVersion = std::string("ZR\0\xc3\xbf", 5);  // a NUL and U+00FF from the board
    r.llImageSize = 1LL << 40;
    r.strResult = "failed";
    r.strCause = "board-error";
    r.nExit = 5;
    std::string strLine = TestRecordLine(r);
    strLine.insert(strLine.size() - 1, ",\"later\":{\"a\":[1,2]}");
    SStoreRecord record;
    std::string strError;
    ASSERT_TRUE(ParseRecordLine(strLine, record, strError)) << strError;
    EXPECT_EQ(record.strId, r.strId);
    EXPECT_EQ(record.llTimeMs, r.llTimeMs);
    EXPECT_EQ(record.strStation, r.strStation);
    EXPECT_EQ(record.strVersion, "ZR\xEF\xBF\xBD\xc3\xbf");  // text columns hold no NUL
    EXPECT_EQ(record.llImageSize, 1LL << 40);
    EXPECT_EQ(record.nLinesSent, 386);
    EXPECT_DOUBLE_EQ(record.dDuration, 12.21);
    EXPECT_EQ(record.strResult, "failed");
    EXPECT_EQ(record.nExit, 5);
    EXPECT_EQ(record.strCommands, r.strCommands);
    EXPECT_EQ(record.strLine, strLine);  // the unknown field and the NUL escape stay
}

TEST(RecordLine, WhatIsNoRecordIsRefusedWithTheField)
{
    STestRecord r;
    r.strId = "id-1";
    const std::string strGood = TestRecordLine(r);
    const auto replaced = [&strGood](const std::string& strFrom, const std::string& strTo) {
        std::string strLine = strGood;
        const std::size_t n = strLine.find(strFrom);
        EXPECT_NE(n, std::string::npos) << strFrom;
        return strLine.replace(n, strFrom.size(), strTo);
    };
    struct SCase {
        std::string strLine;
        const char* pszError;
    };
    const SCase cases[] = {
        {"", "no JSON object"},
        {"[1,2]", "no JSON object"},
        {strGood.substr(0, strGood.size() - 1), "no JSON object"},
        {replaced(",\"station\"", "\n,\"station\""), "one line"},
        {replaced("\"id\":\"id-1\",", ""), "\"id\""},
        {replaced("\"id-1\"", "\"\""), "\"id\" is empty"},
        {replaced("\"id-1\"", "17"), "\"id\""},
        {replaced("\"unit\":0", "\"unit\":\"0\""), "\"unit\""},
        {replaced("\"unit\":0", "\"unit\":4294967296"), "\"unit\""},
        {replaced("\"unit\":0", "\"unit\":0.5"), "\"unit\""},
        {replaced("\"image_size\":9216", "\"image_size\":18446744073709551615"), "\"image_size\""},
        {replaced("\"duration\":12.21", "\"duration\":-1"), "\"duration\""},
        {replaced("\"result\":\"passed\"", "\"result\":\"ok\""), "\"result\""},
        {replaced("2026-12-18T00:00:00.000Z", "2026-12-18 00:00"), "\"time\""},
        {replaced("\"commands\"", "\"command\""), "\"commands\""},
    };
    for (const SCase& c : cases) {
        SStoreRecord record;
        std::string strError;
        EXPECT_FALSE(ParseRecordLine(c.strLine, record, strError)) << c.strLine;
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << c.strLine << " -> " << strError;
    }
}

TEST(PgTarget, NamesLeaveEveryPasswordOut)
{
    unsetenv("PGPASSWORD");
    struct SCase {
        const char* pszUri;
        const char* pszName;
        const char* pszSecret;  // "" for none
    };
    const SCase cases[] = {
        {"postgresql://station@db.example:5432/line?sslmode=require",
         "postgresql://station@db.example:5432/line?sslmode=require", ""},
        {"postgres://station:Sup3r-Secret@db.example/line", "postgresql://station@db.example/line", "Sup3r-Secret"},
        {"postgresql://db.example/line?password=Sup3r-Secret&sslmode=verify-full&sslpassword=K3y-Secret",
         "postgresql://db.example/line?sslmode=verify-full", "K3y-Secret"},
        {"postgresql://st%40tion:p%40ss-Secret@db.example/li%20ne", "postgresql://st%40tion@db.example/li%20ne",
         "p@ss-Secret"},
        {"postgresql:///line?host=/run/postgresql&port=5433", "postgresql:///line?host=/run/postgresql&port=5433", ""},
        {"postgresql://a.example:5432,b.example:5433/line?target_session_attrs=read-write&connect_timeout=3",
         "postgresql:///line?connect_timeout=3&host=a.example,b.example&port=5432,5433"
         "&target_session_attrs=read-write",
         ""},
    };
    for (const SCase& c : cases) {
        CPgTarget target;
        std::string strError;
        ASSERT_TRUE(target.Parse(c.pszUri, strError)) << c.pszUri << ": " << strError;
        EXPECT_EQ(target.Name(), c.pszName) << c.pszUri;
        EXPECT_EQ(target.PasswordInUri(), *c.pszSecret != '\0') << c.pszUri;
        EXPECT_EQ(target.Name().find("Secret"), std::string::npos);
        EXPECT_EQ(target.Redacted(std::string("said: ") + c.pszSecret + ".").find("Secret"), std::string::npos)
            << c.pszUri;
    }
    CPgTarget target;
    std::string strError;
    ASSERT_TRUE(target.Parse("postgresql://h/db?connect_timeout=7", strError));
    EXPECT_EQ(target.ConnectTimeoutSeconds(), 7);
}

TEST(PgTarget, WhatLibpqRefusesIsAnErrorWithoutThePassword)
{
    setenv("PGPASSWORD", "Env-Secret-42", 1);
    const char* const REFUSED[] = {
        "postgresql://u:Uri-Secret-42@[::1/db",        // an IPv6 address not closed
        "postgresql://u:Uri-Secret-42@h/db?nosuch=1",  // a parameter libpq does not know
        "postgresql://u:Uri-Secret-42@h/db?sslmode",   // a parameter without value
        "postgresql://h/db?password=Uri-Secret-42&x%zz=1",
        "host=h dbname=db",                            // libpq's keyword form: no URI
        "/var/lib/results.jsonl",
    };
    for (const char* pszUri : REFUSED) {
        CPgTarget target;
        std::string strError;
        EXPECT_FALSE(target.Parse(pszUri, strError)) << pszUri;
        EXPECT_FALSE(strError.empty()) << pszUri;
        EXPECT_EQ(strError.find("Secret-42"), std::string::npos) << strError;
        EXPECT_EQ(target.Redacted("PGPASSWORD was Env-Secret-42").find("Secret-42"), std::string::npos);
    }
    unsetenv("PGPASSWORD");
    EXPECT_TRUE(IsPgConnectionUri("postgres://h/db"));
    EXPECT_TRUE(IsPgConnectionUri("postgresql://"));
    EXPECT_FALSE(IsPgConnectionUri("line.jsonl"));
    EXPECT_FALSE(IsPgConnectionUri("postgresql:/h/db"));
}

}  // namespace
