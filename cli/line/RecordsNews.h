// What the record store does with a gang's or a station's records, told to
// programs and people while the run goes on (with --results and a
// database): each of the store's events as a "records" event (--json), a
// line when records begin to wait and when they are delivered after waiting,
// and "N records waiting" for the live view's header while the database does
// not take them. At the end of the run the store is given a bounded time to
// deliver what waits; what is still waiting then stays in the spool for the
// next run, safe, and the end says so: no failure.
//
// Main thread only (the parent's loop).
#pragma once

#include <chrono>
#include <string>

#include "CliEvents.h"

class CGangRecords;
class CGangView;

constexpr auto RECORDS_FLUSH_WAIT = std::chrono::seconds(5);

class CRecordsNews {
public:
    CRecordsNews(CGangRecords& records, const CCliEvents& events, CGangView& view);
    virtual ~CRecordsNews() = default;

    // The store's descriptor, readable when it has news; -1 without a database.
    int Fd() const;
    // The store's events since the last call, told.
    void Take();
    // "3 records waiting" while records wait and the database does not take
    // them; "" otherwise.
    std::string Waiting() const;
    // The end of the run: until no record waits, at most RECORDS_FLUSH_WAIT
    // (or one more failed attempt to reach the database: it is away), the
    // events told as they come; then what stays in the spool.
    void Finish();

private:
    CGangRecords& m_records;
    const CCliEvents& m_events;
    CGangView& m_view;
    long long m_llDelivered = 0;  // by this run
    bool m_bWaitingSaid = false;  // people were told that records wait: tell them when they are delivered
};
