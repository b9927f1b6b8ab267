// 8 station processes, each with the records of a gang of 32 boards that
// end at once, storing them into one server at the same moment. For every
// record: how long Store() held its station (the spool's write and fsync),
// and how long from the gang's end until the database had committed it (the
// last of 32 waits for the 31 before it). Every record once. Both as a gang
// stores them (the boards that end together in one Store()) and, for
// comparison, one Store() a record.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <atomic>
#include <thread>

#include "ChildProcess.h"
#include "PgRecordStore.h"
#include "RecordBench.h"

namespace {

constexpr int STATIONS = 8;
constexpr int BOARDS = 32;
// A board's flash time for the 5 % goal: the sample image (251 lines) at
// 115200 baud, reply-driven, about 1.06 s; the 2,000-line image takes 8.7 s.
constexpr double FLASH_MS = 1060;
constexpr double LONG_FLASH_MS = 8720;

}  // namespace

int StationMain(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const bool bTogether = std::string(argv[4]) == "together";
    SStoreSettings settings;
    settings.strUri = argv[0];
    settings.strSpoolPath = argv[1];
    const std::string strPrefix = argv[2];
    const int nCount = std::atoi(argv[3]);
    std::string strError;
    auto pStore = CPgRecordStore::Open(settings, strError);
    if (!pStore) {
        std::fprintf(stderr, "station: %s\n", strError.c_str());
        return 1;
    }
    // Ready when the server answers, as a station is long before its first board ends.
    const auto tpGiveUp = BenchClock::now() + std::chrono::seconds(20);
    while (!pStore->Status().bServerAnswers && BenchClock::now() < tpGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("ready\n");
    std::fflush(stdout);
    char c = 0;
    while (read(0, &c, 1) > 0) {
    }
    std::vector<std::string> lines;
    for (int n = 0; n < nCount; ++n) {
        STestRecord record;
        record.strId = strPrefix + std::to_string(n);
        record.strStation = strPrefix;
        record.strPort = "/dev/ttyUSB" + std::to_string(n);
        record.llTimeMs += n;
        lines.push_back(TestRecordLine(record));
    }
    // The gang's boards all end now: their records are stored one after the
    // other, while a watcher notes when each is committed (in order).
    std::vector<double> storeMs(static_cast<std::size_t>(nCount)), deliverMs(static_cast<std::size_t>(nCount), -1);
    const auto tpBurst = BenchClock::now();
    std::atomic<bool> bStop{false};
    std::thread watcher([&] {
        long long llSeen = 0;
        const auto tpEnd = BenchClock::now() + std::chrono::seconds(60);
        while (llSeen < nCount && !bStop && BenchClock::now() < tpEnd) {
            const long long llDelivered = pStore->Status().llDelivered;
            const double dNow = Ms(BenchClock::now() - tpBurst);
            for (; llSeen < llDelivered && llSeen < nCount; ++llSeen)
                deliverMs[static_cast<std::size_t>(llSeen)] = dNow;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    bool bStored = true;
    if (bTogether) {
        bStored = pStore->Store(lines, strError) == EStoreTake::STORE_TAKEN;
        const double dMs = Ms(BenchClock::now() - tpBurst);
        std::fill(storeMs.begin(), storeMs.end(), dMs);
    }
    for (int n = 0; n < nCount && bStored && !bTogether; ++n) {
        const auto tpStart = BenchClock::now();
        bStored = pStore->Store(lines[static_cast<std::size_t>(n)], strError) == EStoreTake::STORE_TAKEN;
        storeMs[static_cast<std::size_t>(n)] = Ms(BenchClock::now() - tpStart);
    }
    if (!bStored) {
        std::fprintf(stderr, "station: %s\n", strError.c_str());
        bStop = true;
    }
    watcher.join();
    long long llSeen = 0;
    for (const double dMs : deliverMs)
        llSeen += dMs >= 0;
    for (int n = 0; n < nCount; ++n)
        std::printf("%.3f %.3f\n", storeMs[static_cast<std::size_t>(n)], deliverMs[static_cast<std::size_t>(n)]);
    return llSeen == nCount ? 0 : 1;
}

namespace {

bool StationsRound(SBenchContext& context, bool bTogether)
{
    const char* const pszHow = bTogether ? "together" : "one by one";
    std::fprintf(stderr, "bench: %d station processes x %d records at once, %s\n", STATIONS, BOARDS, pszHow);
    CPgTestDatabase db(*context.pServer);
    std::string strError;
    if (!db.Create(strError)) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return false;
    }
    std::vector<std::unique_ptr<CChildProcess>> stations;
    SChildOptions options;
    options.in = {EChildIo::PIPE, {}};
    for (int n = 0; n < STATIONS; ++n) {
        stations.push_back(std::make_unique<CChildProcess>());
        const std::string strName = "station-" + std::to_string(n + 1);
        if (!stations.back()->Start({context.strSelf, "station", db.Uri(), context.strWorkDir + "/" + strName + ".spool",
                                     strName + "/", std::to_string(BOARDS), bTogether ? "together" : "apart"},
                                    options)) {
            std::fprintf(stderr, "bench: %s\n", stations.back()->Error().c_str());
            return false;
        }
    }
    for (auto& pStation : stations) {
        std::string strLine;
        if (!pStation->ReadLine(strLine, std::chrono::seconds(30)) || strLine != "ready") {
            std::fprintf(stderr, "bench: a station did not get ready: %s\n", pStation->Err().c_str());
            return false;
        }
    }
    for (auto& pStation : stations)
        pStation->CloseInput();
    std::vector<double> storeMs, deliverMs;
    bool bAll = true;
    for (auto& pStation : stations) {
        const SChildExit& exit = pStation->Finish(std::chrono::seconds(90));
        bAll = bAll && exit.Exited(0);
        std::istringstream out(pStation->Out().substr(pStation->Out().find('\n') + 1));
        double dStore = 0, dDeliver = 0;
        while (out >> dStore >> dDeliver) {
            storeMs.push_back(dStore);
            deliverMs.push_back(dDeliver);
        }
    }
    const long long llRows = db.Number("SELECT count(*) FROM quorvane.board_record");
    const long long llDistinct = db.Number("SELECT count(DISTINCT record_id) FROM quorvane.board_record");
    const long long llWanted = STATIONS * BOARDS;
    const std::string strHow = bTogether ? "the gang's 32 records in one Store()" : "32 Store() calls, one a record";
    context.rows.push_back({"8 stations x 32 records at once (" + strHow + "): stored, distinct",
                            std::to_string(llRows) + ", " + std::to_string(llDistinct) + " of " +
                                std::to_string(llWanted),
                            "every record once", bAll && llRows == llWanted && llDistinct == llWanted});
    const double dStoreMax = Percentile(storeMs, 100);
    context.rows.push_back({bTogether ? "  the station held by that Store() (one write, one fsync)"
                                      : "  the station held by one Store() (spool write + fsync)",
                            "median " + Fixed(Percentile(storeMs, 50), 2) + " ms, p95 " +
                                Fixed(Percentile(storeMs, 95), 2) + " ms, max " + Fixed(dStoreMax, 2) + " ms",
                            "", true});
    const double dDeliverMax = Percentile(deliverMs, 100);
    context.rows.push_back({"  a record committed, from the moment its gang ended",
                            "median " + Fixed(Percentile(deliverMs, 50), 1) + " ms, p95 " +
                                Fixed(Percentile(deliverMs, 95), 1) + " ms, max " + Fixed(dDeliverMax, 1) + " ms",
                            "", true});
    // A gang stores the records of the boards that end together in one
    // Store(): that is the way the goal is for; one by one is for comparison.
    context.rows.push_back({"  the last record's wait against a board's flash time",
                            Fixed(100 * dDeliverMax / FLASH_MS, 2) + " % of 1.06 s (251 lines), " +
                                Fixed(100 * dDeliverMax / LONG_FLASH_MS, 2) + " % of 8.72 s (2,000 lines)",
                            bTogether ? "< 5 %" : "", !bTogether || dDeliverMax < 0.05 * FLASH_MS});
    return true;
}

}  // namespace

bool MeasureStations(SBenchContext& context)
{
    const bool bApart = StationsRound(context, false);
    return StationsRound(context, true) && bApart;
}
