// A station whose gang of 32 boards ends every 3 s, storing the 32 records
// each time, while the server is stopped for 60 s (--outage-seconds) and
// started again: every record taken is in the database once, in the order
// taken, and those that waited are all delivered soon after the server is
// back (goal: within 5 s of its return).
#include <cstdio>
#include <thread>

#include "PgRecordStore.h"
#include "RecordBench.h"

namespace {

constexpr int GANG = 32;
constexpr auto GANG_EVERY = std::chrono::seconds(3);
constexpr auto BEFORE = std::chrono::seconds(10);
// The time Resume takes comes out of this, since the end of the run is fixed beforehand.
constexpr auto AFTER = std::chrono::seconds(15);
// Also the resolution of the catch-up time, as the store's status is read once a pass.
constexpr auto TICK = std::chrono::milliseconds(5);

}  // namespace

bool MeasureOutage(SBenchContext& context)
{
    std::fprintf(stderr, "bench: a gang of %d every 3 s, the server away for %d s\n", GANG, context.nOutageSeconds);
    CPgTestDatabase db(*context.pServer);
    std::string strError;
    if (!db.Create(strError)) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    SStoreSettings settings;  // the defaults a station runs with
    settings.strUri = db.Uri();
    settings.strSpoolPath = context.strWorkDir + "/outage.spool";
    auto pStore = CPgRecordStore::Open(settings, strError);
    if (!pStore) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    const auto outage = std::chrono::seconds(context.nOutageSeconds);
    const auto tpStart = BenchClock::now();
    // With 60 s away, the halt is due at 10 s, the return at 70 s and the end at 85 s.
    const auto tpHalt = tpStart + BEFORE, tpResume = tpHalt + outage, tpEnd = tpResume + AFTER;
    auto tpNextGang = tpStart;
    long long llTaken = 0, llMaxWaiting = 0, llTakenAtReturn = -1;
    bool bHalted = false, bResumed = false, bStoreFailed = false;
    BenchClock::time_point tpReturned{}, tpCaughtUp{};
    double dResumeMs = 0;
    while (BenchClock::now() < tpEnd) {
        const auto tpNow = BenchClock::now();
        if (tpNow >= tpNextGang) {
            for (int n = 0; n < GANG; ++n) {
                STestRecord record;
                record.strId = "o" + std::to_string(llTaken);
                record.strPort = "/dev/ttyUSB" + std::to_string(n);
                // Each record is a millisecond later than the one before; the order check below
                // depends on times that strictly rise.
                record.llTimeMs += llTaken;
                // After the first failure nothing more is stored, but llTaken still counts on, so
                // the comparison with the rows fails as well.
                bStoreFailed = bStoreFailed ||
                               pStore->Store(TestRecordLine(record), strError) != EStoreTake::STORE_TAKEN;
                ++llTaken;
            }
            // Added to the planned time, not to the present, so the schedule does not drift. Gangs
            // that fell due while Halt or Resume blocked the loop follow one a pass.
            tpNextGang += GANG_EVERY;
        }
        if (!bHalted && tpNow >= tpHalt) {
            // Set before the call, so a halt that fails is reported and not tried again.
            bHalted = true;
            if (!context.pServer->Halt(strError))
                std::fprintf(stderr, "bench: %s\n", strError.c_str());
        }
        if (!bResumed && tpNow >= tpResume) {
            bResumed = true;
            const auto tpBefore = BenchClock::now();
            if (!context.pServer->Resume(strError))
                std::fprintf(stderr, "bench: %s\n", strError.c_str());
            tpReturned = BenchClock::now();
            dResumeMs = Ms(tpReturned - tpBefore);
            // The number that must be delivered to have caught up; gangs ending later do not move
            // it. If the loop kept pace, the return at 70 s finds the 24 gangs of 0 to 69 s: 768
            // records.
            llTakenAtReturn = llTaken;
        }
        const SStoreStatus status = pStore->Status();
        llMaxWaiting = std::max(llMaxWaiting, status.llWaiting);
        // A zero time point means not caught up yet, so only the first pass that reaches the
        // number is noted.
        if (bResumed && tpCaughtUp == BenchClock::time_point{} && status.llDelivered >= llTakenAtReturn)
            tpCaughtUp = BenchClock::now();
        std::this_thread::sleep_for(TICK);
    }
    // Lets the last gangs arrive before the rows are counted; the catch-up time is already settled
    // by then.
    const bool bFlushed = pStore->Flush(std::chrono::seconds(30));
    const SStoreStatus status = pStore->Status();
    const long long llRows = db.Number("SELECT count(*) FROM quorvane.board_record");
    const long long llDistinct = db.Number("SELECT count(DISTINCT record_id) FROM quorvane.board_record");
    // Counts rows whose time is not later than that of the row inserted before: times 5, 7, 6 give
    // one. The first row has no predecessor, and its NULL comparison leaves it out.
    const long long llOutOfOrder =
        db.Number("SELECT count(*) FROM (SELECT time, lag(time) OVER (ORDER BY row_id) AS before"
                  " FROM quorvane.board_record) s WHERE before >= time");
    // Rows equal to taken rules out a loss, and distinct ids equal to taken rules out a loss
    // hidden by a double.
    const bool bAll = bFlushed && !bStoreFailed && llRows == llTaken && llDistinct == llTaken && llOutOfOrder == 0;
    context.rows.push_back({"server away " + std::to_string(context.nOutageSeconds) + " s, a gang of 32 every 3 s: " +
                                "taken, stored, distinct, out of order",
                            std::to_string(llTaken) + ", " + std::to_string(llRows) + ", " +
                                std::to_string(llDistinct) + ", " + std::to_string(llOutOfOrder) +
                                " (most waiting at once: " + std::to_string(llMaxWaiting) + ")",
                            "0 lost, 0 doubled", bAll});
    const bool bCaughtUp = tpCaughtUp != BenchClock::time_point{};
    // The -1 is only a filler: both the text and the verdict look at bCaughtUp first.
    const double dCatchUpMs = bCaughtUp ? Ms(tpCaughtUp - tpReturned) : -1;
    context.rows.push_back({"every waiting record delivered, after the server's return",
                            bCaughtUp ? Fixed(dCatchUpMs / 1000, 2) + " s (the server's start took " +
                                            Fixed(dResumeMs / 1000, 2) + " s more)"
                                      : "not within " + std::to_string(AFTER.count()) + " s",
                            "< 5 s", bCaughtUp && dCatchUpMs < 5000});
    (void)status;
    return true;
}
