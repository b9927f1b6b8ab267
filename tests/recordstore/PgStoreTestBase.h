// The fixture of the store's tests against a server: a fresh database on the
// area's shared server (or a server of the test's own), a folder for
// spools, libpq's environment cleared, and waits for the store's events.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "PgRecordStore.h"
#include "PgTestKit.h"

class PgStoreTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* pszName : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGPASSFILE",
                                    "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS", "PGSSLMODE", "PGCONNECT_TIMEOUT"})
            unsetenv(pszName);
        std::string strError;
        ASSERT_TRUE(m_server.Attach(SharedPgTestDir(), strError)) << strError;
        MakeDatabase();
        char szDir[] = "/tmp/qv-store-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
    }
    void TearDown() override
    {
        m_pDatabase.reset();
        if (!m_strDir.empty())
            std::system(("rm -rf '" + m_strDir + "'").c_str());
    }

    void MakeDatabase()
    {
        m_pDatabase = std::make_unique<CPgTestDatabase>(m_server);
        std::string strError;
        ASSERT_TRUE(m_pDatabase->Create(strError)) << strError;
    }
    CPgTestDatabase& Db() { return *m_pDatabase; }

    SStoreSettings Settings(const std::string& strUri, const std::string& strSpool = "line.spool") const
    {
        SStoreSettings settings;
        settings.strUri = strUri;
        settings.strSpoolPath = m_strDir + "/" + strSpool;
        settings.retryInterval = std::chrono::milliseconds(200);
        return settings;
    }
    std::unique_ptr<CPgRecordStore> Open(const SStoreSettings& settings)
    {
        std::string strError;
        auto pStore = CPgRecordStore::Open(settings, strError);
        EXPECT_TRUE(pStore) << strError;
        return pStore;
    }
    static void StoreOk(CPgRecordStore& store, const std::string& strLine)
    {
        std::string strError;
        EXPECT_EQ(store.Store(strLine, strError), EStoreTake::STORE_TAKEN) << strError;
    }
    static std::string Line(const std::string& strId, int nSecond = 0, const std::string& strStation = "station-1")
    {
        STestRecord record;
        record.strId = strId;
        record.strStation = strStation;
        record.llTimeMs += nSecond * 1000LL;
        return TestRecordLine(record);
    }

    // Events until one of the kind came, at most the time; all of them collected in m_events.
    bool WaitForEvent(CPgRecordStore& store, EStoreEventKind eKind, std::chrono::milliseconds wait)
    {
        const auto tpEnd = std::chrono::steady_clock::now() + wait;
        for (;;) {
            for (SStoreEvent& event : store.TakeEvents()) {
                m_events.push_back(event);
                if (event.eKind == eKind) {
                    while (!store.TakeEvents().empty()) {
                    }
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{store.EventFd(), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }
    std::string EventTexts() const
    {
        std::string strOut;
        for (const SStoreEvent& event : m_events)
            strOut += event.strText + "\n";
        return strOut;
    }

    long long Rows(const std::string& strWhere = "true")
    {
        return Db().Number("SELECT count(*) FROM quorvane.board_record WHERE " + strWhere);
    }
    static std::string Contents(const std::string& strPath)
    {
        std::ifstream file(strPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    CPgTestServer m_server;
    std::unique_ptr<CPgTestDatabase> m_pDatabase;
    std::string m_strDir;
    std::vector<SStoreEvent> m_events;
};
