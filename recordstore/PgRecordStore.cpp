/*
 * Takes board records into a local spool on the caller's thread and moves them to PostgreSQL on a
 * worker thread. Store appends under m_mutex, sets m_bKick and wakes Run, which reads a batch from
 * the front, releases the mutex while Reach and Deliver talk to the server, then locks again to
 * drop the batch and update m_status. A batch leaves the spool after its commit, so a crash in
 * between sends it twice and the conflict clause on record_id absorbs the repeat. Open starts the
 * thread last, and the destructor joins it before closing what it uses.
 */
#include "PgRecordStore.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "PgSchema.h"
#include "RecordNumber.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows per INSERT: 20 parameters each, far below the protocol's 65535.
constexpr std::size_t ROWS_PER_INSERT = 100;
// INSERT_HEAD, COLUMN_TYPES and AddParams must keep the same 20 columns in the same order. A full
// statement carries 100 * 20 = 2000 parameters.
constexpr int COLUMNS = 20;
constexpr auto IDLE_WAKE = std::chrono::seconds(1);

const char* const INSERT_HEAD =
    "INSERT INTO quorvane.board_record (record_id, time, station, port, device, by_id, unit, image, image_size,"
    " image_sha256, lines_sent, lines_total, duration, result, exit, cause, message, version, commands, record)"
    " VALUES ";
const char* const COLUMN_TYPES[COLUMNS] = {"text", "timestamptz", "text", "text",    "text", "text", "integer",
                                           "text", "bigint",      "text", "integer", "integer", "double precision",
                                           "text", "integer",     "text", "text",    "text", "text", "json"};

// Numbers the placeholders straight through: with two rows the first gets $1 to $20 and the second
// $21 to $40. DO NOTHING skips a record_id that the table already has, or that comes twice in one
// statement, without failing the other rows.
std::string InsertSql(std::size_t nRows)
{
    std::string strSql = INSERT_HEAD;
    int nParam = 1;
    for (std::size_t nRow = 0; nRow < nRows; ++nRow) {
        strSql += nRow ? ",(" : "(";
        for (int nColumn = 0; nColumn < COLUMNS; ++nColumn) {
            strSql += (nColumn ? ",$" : "$") + std::to_string(nParam++) + "::" + COLUMN_TYPES[nColumn];
        }
        strSql += ")";
    }
    return strSql + " ON CONFLICT (record_id) DO NOTHING";
}


void AddParams(const SStoreRecord& r, PgParams& params)
{
    params.insert(params.end(),
                  {r.strId, r.strTime, r.strStation, r.strPort, r.strDevice, r.strById, std::to_string(r.nUnit),
                   r.strImage, std::to_string(r.llImageSize), r.strImageSha256, std::to_string(r.nLinesSent),
                   std::to_string(r.nLinesTotal), ExactNumber(r.dDuration), r.strResult, std::to_string(r.nExit),
                   r.strCause, r.strMessage, r.strVersion, r.strCommands, r.strLine});
}

// When 1024 events lie untaken, Post drops the oldest 512 before it adds the new one, which leaves
// 513.
constexpr std::size_t MAX_EVENTS = 1024;

// A little less than this side's wait, so the server's own "canceling
// statement due to statement timeout" is what people read.
long long ServerStatementMs(std::chrono::milliseconds wait)
{
    // With the default wait of 5000 ms the server stops at 4500 ms. The floor keeps a short wait
    // from giving zero, which PostgreSQL takes as no timeout, or a negative number.
    return std::max<long long>(1000, wait.count() - 500);
}

std::string Problem(EPgOutcome eOutcome, const std::string& strError)
{
    return eOutcome == EPgOutcome::PG_REFUSED ? "the database refuses the records: " + strError
                                              : "the database cannot be reached: " + strError;
}

void Signal(int nFd)
{
    // An eventfd takes an 8-byte integer and adds it to its counter; the descriptor stays readable
    // until somebody reads it.
    const uint64_t nOne = 1;
    if (write(nFd, &nOne, sizeof nOne) < 0) {
        // The counter is full: it is readable already.
    }
}

}  // namespace

std::unique_ptr<CPgRecordStore> CPgRecordStore::Open(const SStoreSettings& settings, std::string& strError)
{
    // An early return below destroys a half-built store. The destructor copes because the
    // descriptors start at -1 and a thread not yet started is not joinable.
    std::unique_ptr<CPgRecordStore> pStore(new CPgRecordStore(settings));
    if (!pStore->m_target.Parse(settings.strUri, strError)) {
        strError = "the database URI cannot be used: " + strError;
        return nullptr;
    }
    if (!pStore->m_spool.Open(settings.strSpoolPath, strError))
        return nullptr;
    // Non-blocking, so that TakeEvents returns at once when nothing was signalled.
    pStore->m_nEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pStore->m_nStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pStore->m_nEventFd < 0 || pStore->m_nStopFd < 0) {
        strError = "the record store cannot make its event descriptors";
        return nullptr;
    }
    pStore->m_link.SetStopFd(pStore->m_nStopFd);
    long long llTakenIn = 0;
    // A failure here ends Open, whereas the worker later reports the same failure and carries on
    // with the lines it has.
    if (!pStore->m_spool.TakeIn(llTakenIn, strError))
        return nullptr;
    pStore->m_status.llWaiting = pStore->m_spool.Lines();
    if (pStore->m_spool.TornAtOpen() > 0) {
        pStore->m_status.llRejected = pStore->m_spool.TornAtOpen();
        pStore->Post({EStoreEventKind::STORE_REJECTED, pStore->m_spool.TornAtOpen(), pStore->m_status.llWaiting,
                      "a line torn by a crash while it was written", {}});
    }
    // Up to this point no other thread can reach the store, so the status and the first event were
    // written without the mutex.
    pStore->m_worker = std::thread(&CPgRecordStore::Run, pStore.get());
    return pStore;
}

CPgRecordStore::CPgRecordStore(const SStoreSettings& settings) : m_settings(settings), m_link(m_target) {}

CPgRecordStore::~CPgRecordStore()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so that the worker cannot test its wait condition just before the
        // change and then sleep through the notification.
        m_bStop = true;
    }
    // The descriptor is for a worker waiting inside m_link, the condition variable for one asleep
    // in Run. Nothing here reads the descriptor, so it stays readable for later waits too.
    if (m_nStopFd >= 0)
        Signal(m_nStopFd);
    m_cvWork.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_link.Close();
    if (m_nEventFd >= 0)
        close(m_nEventFd);
    if (m_nStopFd >= 0)
        close(m_nStopFd);
}

void CPgRecordStore::Post(SStoreEvent event)
{
    event.tpWhen = std::chrono::system_clock::now();
    // A caller that never takes them must not grow without end: Status() keeps the truth.
    if (m_events.size() >= MAX_EVENTS)
        m_events.erase(m_events.begin(), m_events.begin() + MAX_EVENTS / 2);
    m_events.push_back(std::move(event));
    Signal(m_nEventFd);
}

// strProblem holds the last reason posted, so the same failure at the next retry stays silent. A
// delivery clears it, and a later outage with the same text is posted again.
void CPgRecordStore::Waiting(const std::string& strWhy)
{
    m_status.bServerAnswers = false;
    if (m_status.strProblem != strWhy)
        Post({EStoreEventKind::STORE_WAITING, 0, m_status.llWaiting, strWhy, {}});
    m_status.strProblem = strWhy;
    m_tpNextTry = Clock::now() + m_settings.retryInterval;
}

void CPgRecordStore::TakeIn()
{
    long long llTaken = 0;
    std::string strError;
    if (!m_spool.TakeIn(llTaken, strError)) {
        if (m_status.strSpoolProblem != strError)
            Post({EStoreEventKind::STORE_SPOOL_FAILED, 0, m_status.llWaiting, strError, {}});
        m_status.strSpoolProblem = strError;
        return;
    }
    m_status.llWaiting = m_spool.Lines();
}

EStoreTake CPgRecordStore::Store(const std::string& strLine, std::string& strError)
{
    return Store(std::vector<std::string>{strLine}, strError);
}

EStoreTake CPgRecordStore::Store(const std::vector<std::string>& lines, std::string& strError)
{
    // The whole list is parsed before the append, so a bad third line means the first two are not
    // kept either. The parsed records are thrown away; the worker parses the spooled lines again.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        SStoreRecord record;
        if (!ParseRecordLine(lines[n], record, strError)) {
            strError = "no board record" + (lines.size() > 1 ? " (line " + std::to_string(n + 1) + ")" : std::string()) +
                       ": " + strError;
            return EStoreTake::STORE_NOT_RECORD;
        }
    }
    {
        // The worker reads and drops from the same spool, so the append needs the mutex. Status
        // and TakeEvents can therefore wait for this disk write.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spool.Append(lines, strError)) {
            if (m_status.strSpoolProblem != strError)
                Post({EStoreEventKind::STORE_SPOOL_FAILED, 0, m_status.llWaiting, strError, {}});
            m_status.strSpoolProblem = strError;
            return EStoreTake::STORE_SPOOL_FAILED;
        }
        m_status.strSpoolProblem.clear();
        m_status.llTaken += static_cast<long long>(lines.size());
        m_status.llWaiting = m_spool.Lines();
        m_bKick = true;
    }
    m_cvWork.notify_all();
    return EStoreTake::STORE_TAKEN;
}

SStoreStatus CPgRecordStore::Status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::vector<SStoreEvent> CPgRecordStore::TakeEvents()
{
    // The counter is cleared before the events are taken. An event posted between the two steps is
    // returned now and costs one empty call later; the other way round its signal would be wiped
    // while it still lay in the list.
    uint64_t nCount = 0;
    if (read(m_nEventFd, &nCount, sizeof nCount) < 0) {
        // Nothing was signalled since the last call.
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SStoreEvent> events;
    events.swap(m_events);
    return events;
}

bool CPgRecordStore::Flush(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Ends a retry pause early, so a flush during an outage tries the server at once.
    m_bKick = true;
    m_cvWork.notify_all();
    return m_cvFlushed.wait_for(lock, wait, [this] { return m_status.llWaiting == 0; });
}

// 250 records become BEGIN, inserts of 100, 100 and 50, and COMMIT. A failed insert ends the loop
// and COMMIT is skipped, so no part of a batch is kept.
EPgOutcome CPgRecordStore::Deliver(const std::vector<SStoreRecord>& records, std::string& strError)
{
    const auto wait = m_settings.statementWait;
    // One statement is a transaction of its own: a batch that fits needs one round trip.
    const bool bOneStatement = records.size() <= ROWS_PER_INSERT;
    EPgOutcome eOutcome = bOneStatement ? EPgOutcome::PG_OK : m_link.Exec("BEGIN", wait, strError);
    for (std::size_t nFirst = 0; eOutcome == EPgOutcome::PG_OK && nFirst < records.size(); nFirst += ROWS_PER_INSERT) {
        const std::size_t nRows = std::min(ROWS_PER_INSERT, records.size() - nFirst);
        PgParams params;
        params.reserve(nRows * COLUMNS);
        for (std::size_t n = nFirst; n < nFirst + nRows; ++n)
            AddParams(records[n], params);
        CPgResult result;
        eOutcome = m_link.Exec(InsertSql(nRows), params, wait, result, strError);
    }
    // If the connection breaks here, the commit may still have happened. The batch counts as
    // failed and is sent again, and rows already there are skipped.
    if (eOutcome == EPgOutcome::PG_OK && !bOneStatement)
        eOutcome = m_link.Exec("COMMIT", wait, strError);
    // A refused statement leaves the transaction aborted but open, so the connection needs a
    // ROLLBACK before its next use. strIgnored keeps the first reason in strError.
    if (eOutcome == EPgOutcome::PG_REFUSED && !bOneStatement) {
        std::string strIgnored;
        m_link.Exec("ROLLBACK", wait, strIgnored);
    }
    return eOutcome;
}

EPgOutcome CPgRecordStore::Reach(std::string& strError)
{
    if (!m_link.Connected()) {
        // A new connection may meet a changed database, so the schema is checked again.
        m_bSchemaReady = false;
        // The URI's own connect_timeout, when it sets one, is the bound people chose.
        const int nSeconds = m_target.ConnectTimeoutSeconds();
        // A connect_timeout of 10 gives 10000 ms; zero or less falls back to connectWait.
        const auto wait = nSeconds > 0 ? std::chrono::milliseconds(nSeconds * 1000LL) : m_settings.connectWait;
        if (!m_link.Connect(wait, strError))
            return EPgOutcome::PG_LOST;
        // The server gives up on a statement when this side does: a statement
        // left waiting there (on a lock) while the next try comes would hold a
        // connection each time.
        CPgResult result;
        // The false makes the setting last for the session instead of one transaction, so it is
        // not repeated before later batches.
        const EPgOutcome eOutcome =
            m_link.Exec("SELECT set_config('statement_timeout', $1, false)",
                        {std::to_string(ServerStatementMs(m_settings.statementWait))}, m_settings.statementWait,
                        result, strError);
        if (eOutcome != EPgOutcome::PG_OK)
            return eOutcome;
    }
    if (m_bSchemaReady)
        return EPgOutcome::PG_OK;
    const EPgOutcome eOutcome = PgEnsureSchema(m_link, m_settings.schemaWait, strError);
    m_bSchemaReady = eOutcome == EPgOutcome::PG_OK;
    return eOutcome;
}

void CPgRecordStore::Run()
{
    // Reach the server at once, so the station knows from the start whether records will wait.
    std::string strFirst;
    // Runs without the mutex, since a connect can take seconds and Store must not wait for it.
    const EPgOutcome eFirst = Reach(strFirst);
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_status.llAttempts;
    if (eFirst == EPgOutcome::PG_OK)
        m_status.bServerAnswers = true;
    else if (!m_bStop)
        Waiting(Problem(eFirst, strFirst));
    while (!m_bStop) {
        TakeIn();
        if (m_spool.Lines() == 0) {
            m_cvFlushed.notify_all();
            m_cvWork.wait_for(lock, IDLE_WAKE, [this] { return m_bStop || m_spool.Lines() > 0; });
            continue;
        }
        // m_tpNextTry starts at the clock's epoch and moves ahead after a failure, so there is no
        // pause until something has gone wrong.
        if (!m_bKick && Clock::now() < m_tpNextTry) {
            m_cvWork.wait_until(lock, m_tpNextTry, [this] { return m_bStop || m_bKick; });
            continue;
        }
        // Cleared before the mutex is released: a Store during the delivery sets it anew, and if
        // this try fails the next one follows without a pause.
        m_bKick = false;
        std::vector<std::string> lines;
        long long llBytes = 0;
        std::string strError;
        if (!m_spool.ReadFront(m_settings.nBatchRecords, lines, llBytes, strError)) {
            if (m_status.strSpoolProblem != strError)
                Post({EStoreEventKind::STORE_SPOOL_FAILED, 0, m_status.llWaiting, strError, {}});
            m_status.strSpoolProblem = strError;
            m_tpNextTry = Clock::now() + m_settings.retryInterval;
            continue;
        }
        // Store may append while the network is busy. Only this thread drops lines from the front,
        // so llBytes still marks the same batch afterwards.
        lock.unlock();

        std::vector<SStoreRecord> records;
        std::vector<std::pair<std::string, std::string>> notRecords;  // the line, why
        records.reserve(lines.size());
        for (const std::string& strLine : lines) {
            SStoreRecord record;
            std::string strWhy;
            if (ParseRecordLine(strLine, record, strWhy))
                records.push_back(std::move(record));
            else
                notRecords.emplace_back(strLine, strWhy);
        }
        // A batch of nothing but unreadable lines needs no server: it passes as PG_OK, is not
        // counted as an attempt and can leave the spool during an outage.
        EPgOutcome eOutcome = records.empty() ? EPgOutcome::PG_OK : Reach(strError);
        if (eOutcome == EPgOutcome::PG_OK && !records.empty())
            eOutcome = Deliver(records, strError);
        if (eOutcome == EPgOutcome::PG_REFUSED)
            m_bSchemaReady = false;  // a table dropped or changed meanwhile is looked at again

        lock.lock();
        if (!records.empty())
            ++m_status.llAttempts;
        // The whole batch stays in the spool, unreadable lines included; they are set aside once
        // the records beside them are delivered.
        if (eOutcome != EPgOutcome::PG_OK) {
            Waiting(Problem(eOutcome, strError));
            continue;
        }
        // Unreadable lines are copied out before DropFront removes them, so a failure in between
        // leaves them in the spool. After the first failure the remaining steps are skipped and
        // strError keeps its reason.
        bool bSpoolOk = true;
        for (const auto& notRecord : notRecords)
            bSpoolOk = bSpoolOk && m_spool.SetAside(notRecord.first, strError);
        bSpoolOk = bSpoolOk && m_spool.DropFront(llBytes, static_cast<long long>(lines.size()), strError);
        if (!bSpoolOk) {
            // Stored, but still in the spool: sent again later, and stored once.
            if (m_status.strSpoolProblem != strError)
                Post({EStoreEventKind::STORE_SPOOL_FAILED, 0, m_status.llWaiting, strError, {}});
            m_status.strSpoolProblem = strError;
            m_tpNextTry = Clock::now() + m_settings.retryInterval;
            continue;
        }
        // Counted afresh, because Store may have added lines during the delivery.
        m_status.llWaiting = m_spool.Lines();
        m_status.strSpoolProblem.clear();
        if (!notRecords.empty()) {
            m_status.llRejected += static_cast<long long>(notRecords.size());
            Post({EStoreEventKind::STORE_REJECTED, static_cast<long long>(notRecords.size()), m_status.llWaiting,
                  notRecords.front().second, {}});
        }
        // The figures count records sent and committed, including those the conflict clause
        // skipped because the table had them.
        if (!records.empty()) {
            m_status.bServerAnswers = true;
            m_status.strProblem.clear();
            m_status.llDelivered += static_cast<long long>(records.size());
            m_status.optLastDelivery = std::chrono::system_clock::now();
            Post({EStoreEventKind::STORE_DELIVERED, static_cast<long long>(records.size()), m_status.llWaiting, "",
                  {}});
        }
        if (m_status.llWaiting == 0)
            m_cvFlushed.notify_all();
    }
}
