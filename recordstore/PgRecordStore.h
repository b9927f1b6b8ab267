// Board records stored in a PostgreSQL database that many stations share,
// through a local spool, so that none is lost when the server is not there
// and none is stored twice when it comes back.
//
// Store() checks the record, appends it to the spool and fsyncs it
// (RecordSpool.h), and returns: the caller waits only for its own disk,
// never for the network. A worker thread of the store's own delivers the
// spool in order, in batches, each in one transaction (INSERT ... ON CONFLICT
// (record_id) DO NOTHING), and only then lets the batch leave the spool.
// When the server cannot be reached or refuses (no right to insert, a
// constraint, a schema newer than the program's), the records wait in the
// spool, in order (a record the database refuses holds those behind it
// until the cause is mended: none is dropped); the worker tries again at the next Store() and at least every
// retry interval, every connect and statement bounded (PgLink.h; the URI's
// connect_timeout, when it has one, bounds the connect). The worker reaches
// for the server as soon as the store opens, and makes or upgrades the
// schema then (PgSchema.h).
//
// Records that others left for the spool in SPOOL.in (RecordSpool.h) are
// taken in when the store opens and at every turn of the worker (at least
// once a second).
//
// The caller learns what happens from Status() and from events: EventFd()
// becomes readable when TakeEvents() has something (records waiting and
// why, records delivered, lines set aside, the spool failing). A spool that
// cannot be written makes Store() fail: the station must then stop taking
// boards, as for a full disk.
//
// Threads: Store, Status, TakeEvents, Flush from any thread (one guard, never
// held while waiting for the network). The destructor ends the worker at
// once, whatever it waits for, and keeps the spool for the next run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PgLink.h"
#include "PgTarget.h"
#include "RecordLine.h"
#include "RecordSpool.h"

struct SStoreSettings {
    std::string strUri;        // a libpq URI, postgresql://... or postgres://...
    std::string strSpoolPath;  // the station's spool file
    std::chrono::milliseconds connectWait{2000};
    std::chrono::milliseconds statementWait{5000};
    std::chrono::milliseconds schemaWait{60000};  // creating indexes on a large old table takes a while
    std::chrono::milliseconds retryInterval{1000};
    std::size_t nBatchRecords = 500;              // records per transaction at most
};

enum class EStoreTake {
    STORE_TAKEN,         // in the spool, fsynced; delivery follows
    STORE_NOT_RECORD,    // the line is no board record; nothing was kept
    STORE_SPOOL_FAILED,  // the spool cannot be written; nothing was kept
};

struct SStoreStatus {
    long long llTaken = 0;        // records Store took since Open
    long long llDelivered = 0;    // records the database committed since Open (an earlier run's included)
    long long llWaiting = 0;      // records in the spool not yet committed
    long long llRejected = 0;     // spool lines set aside since Open (SPOOL.rejected)
    bool bServerAnswers = false;  // the last attempt reached the server and stored
    long long llAttempts = 0;     // attempts to reach the server and store, ended (the first at Open)
    std::string strProblem;       // why records wait: unreachable or refused; "" when all is well
    std::string strSpoolProblem;  // the spool cannot be written or rewritten; "" when it can
    std::optional<std::chrono::system_clock::time_point> optLastDelivery;
};

enum class EStoreEventKind {
    STORE_WAITING,       // the database cannot take records now: strText says why (each new reason
                         // once); llWaiting of them wait (0 when the station has just begun)
    STORE_DELIVERED,     // llRecords committed; llWaiting still in the spool
    STORE_REJECTED,      // llRecords spool lines were no record (strText), kept in SPOOL.rejected
    STORE_SPOOL_FAILED,  // the spool cannot be written or rewritten (strText)
};

struct SStoreEvent {
    EStoreEventKind eKind = EStoreEventKind::STORE_WAITING;
    long long llRecords = 0;
    long long llWaiting = 0;
    std::string strText;
    std::chrono::system_clock::time_point tpWhen;
};

class CPgRecordStore {
public:
    // False (nullptr) with strError for a URI libpq refuses or a spool that
    // cannot be opened, locked or written. A server that cannot be reached is
    // no error: the records wait.
    static std::unique_ptr<CPgRecordStore> Open(const SStoreSettings& settings, std::string& strError);
    virtual ~CPgRecordStore();
    CPgRecordStore(const CPgRecordStore&) = delete;
    CPgRecordStore& operator=(const CPgRecordStore&) = delete;

    // One record as one JSON line. strError for the two failures. Blocks
    // for the spool's write and fsync only.
    EStoreTake Store(const std::string& strLine, std::string& strError);
    // Records that are ready together (boards that ended at once), in one
    // write and one fsync: all are taken or none.
    EStoreTake Store(const std::vector<std::string>& lines, std::string& strError);

    SStoreStatus Status() const;
    int EventFd() const { return m_nEventFd; }
    std::vector<SStoreEvent> TakeEvents();
    // Until no record waits, at most wait; true when none waits.
    bool Flush(std::chrono::milliseconds wait);

    const std::string& Name() const { return m_target.Name(); }
    const std::string& SpoolPath() const { return m_spool.Path(); }

private:
    explicit CPgRecordStore(const SStoreSettings& settings);
    void Run();
    // On the worker, the guard not held: connect and make the schema when needed; one batch to the database.
    EPgOutcome Reach(std::string& strError);
    EPgOutcome Deliver(const std::vector<SStoreRecord>& records, std::string& strError);
    void Post(SStoreEvent event);  // with m_mutex held
    void Waiting(const std::string& strWhy);  // with m_mutex held
    void TakeIn();  // with m_mutex held: the records others left in SPOOL.in

    const SStoreSettings m_settings;
    CPgTarget m_target;
    CRecordSpool m_spool;
    CPgLink m_link;  // the worker's alone
    bool m_bSchemaReady = false;  // the worker's alone

    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvFlushed;
    bool m_bStop = false;
    bool m_bKick = false;
    std::chrono::steady_clock::time_point m_tpNextTry{};
    SStoreStatus m_status;
    std::vector<SStoreEvent> m_events;
    int m_nEventFd = -1;
    int m_nStopFd = -1;
    std::thread m_worker;
};
