/*
 * Passes on what the record store reports, as "records" JSON events and as messages through the
 * view. Take empties the store's event queue and is meant to be called repeatedly during a run;
 * Finish waits a limited time at the end, calling Take as it goes, and then reports what is left.
 * m_llDelivered and m_bWaitingSaid carry over between calls. Without a database these methods do
 * nothing.
 */
#include "RecordsNews.h"

#include "CliOutput.h"
#include "GangRecords.h"
#include "GangView.h"

namespace {

constexpr auto FLUSH_SLICE = std::chrono::milliseconds(50);

// These words are the "kind" values in the JSON events, so changing one changes what readers of
// that output see.
const char* KindName(EStoreEventKind eKind)
{
    switch (eKind) {
    case EStoreEventKind::STORE_WAITING: return "waiting";
    case EStoreEventKind::STORE_DELIVERED: return "delivered";
    case EStoreEventKind::STORE_REJECTED: return "set-aside";
    case EStoreEventKind::STORE_SPOOL_FAILED: return "spool-failed";
    }
    return "?";
}

std::string Records(long long llCount)
{
    return std::to_string(llCount) + (llCount == 1 ? " record" : " records");
}

}  // namespace

CRecordsNews::CRecordsNews(CGangRecords& records, const CCliEvents& events, CGangView& view)
    : m_records(records), m_events(events), m_view(view)
{
}

int CRecordsNews::Fd() const { return m_records.EventFd(); }

void CRecordsNews::Take()
{
    if (!m_records.ToDatabase())
        return;
    const bool bTell = m_view.Form() != EGangView::QUIET;
    for (const SStoreEvent& event : m_records.TakeEvents()) {
        // Counted before anything is shown, so the total is right in QUIET form too.
        if (event.eKind == EStoreEventKind::STORE_DELIVERED)
            m_llDelivered += event.llRecords;
        if (m_events.IsOn()) {
            CJsonObject out = m_events.Begin("records");
            out.Str("kind", KindName(event.eKind)).Int("records", event.llRecords).Int("waiting", event.llWaiting);
            out.Int("delivered", m_llDelivered).Str("database", m_records.Shown()).Str("message", event.strText);
            m_events.Emit(out);
        }
        switch (event.eKind) {
        case EStoreEventKind::STORE_WAITING:
            if (bTell)
                m_view.Message("records: " + event.strText + "; they wait in the spool " + m_records.SpoolPath() +
                               " until it answers");
            m_bWaitingSaid = true;
            break;
        case EStoreEventKind::STORE_DELIVERED:
            // Deliveries are mentioned only after a wait was reported and once nothing is left;
            // ordinary ones stay silent.
            if (bTell && m_bWaitingSaid && event.llWaiting == 0)
                m_view.Message("records: delivered to " + m_records.Shown() + ", none waiting");
            m_bWaitingSaid = m_bWaitingSaid && event.llWaiting > 0;
            break;
        // Told even with --quiet, as is a spool failure: these records did not reach the database.
        case EStoreEventKind::STORE_REJECTED:
            m_view.Message("records: " + Records(event.llRecords) + " of the spool cannot be stored (" +
                           event.strText + "), kept in " + m_records.SpoolPath() + ".rejected");
            break;
        case EStoreEventKind::STORE_SPOOL_FAILED:
            m_view.Message("records: " + event.strText);
            break;
        }
    }
}

std::string CRecordsNews::Waiting() const
{
    if (!m_records.ToDatabase())
        return std::string();
    const SStoreStatus status = m_records.StoreStatus();
    // Records merely on their way do not count; the text appears only while the store also reports
    // a problem.
    if (status.llWaiting == 0 || status.strProblem.empty())
        return std::string();
    return Records(status.llWaiting) + " waiting";
}

void CRecordsNews::Finish()
{
    if (!m_records.ToDatabase())
        return;
    const auto tpEnd = std::chrono::steady_clock::now() + RECORDS_FLUSH_WAIT;
    // Taken before the loop, so that a failed attempt from during the run does not end the wait
    // before a fresh one was made.
    const long long llAttempts = m_records.StoreStatus().llAttempts;
    bool bNoneWaits = false;
    while (!bNoneWaits && std::chrono::steady_clock::now() < tpEnd) {
        // Short slices let events be shown while the wait goes on, and the time limit be checked
        // between them.
        bNoneWaits = m_records.Flush(FLUSH_SLICE);
        Take();
        DrainOutput();
        // A database that is away: one more attempt since the boards ended tells enough.
        const SStoreStatus status = m_records.StoreStatus();
        if (!status.strProblem.empty() && status.llAttempts > llAttempts)
            break;
    }
    // Picks up events that came after the loop's last Take, so that they precede the closing "end"
    // event.
    Take();
    const SStoreStatus status = m_records.StoreStatus();
    if (m_events.IsOn()) {
        CJsonObject out = m_events.Begin("records");
        // In this closing event "records" and "waiting" carry the same number, what is still
        // undelivered.
        out.Str("kind", "end").Int("records", status.llWaiting).Int("waiting", status.llWaiting);
        out.Int("delivered", m_llDelivered).Str("database", m_records.Shown()).Str("spool", m_records.SpoolPath());
        out.Str("message", status.strProblem);
        m_events.Emit(out);
    }
    if (status.llWaiting > 0 && m_view.Form() != EGangView::QUIET)
        m_view.Message("records: " + Records(status.llWaiting) + (status.llWaiting == 1 ? " waits" : " wait") +
                       " in the spool " + m_records.SpoolPath() +
                       " for " + m_records.Shown() + ", safe; the next run with this --results delivers them");
}
