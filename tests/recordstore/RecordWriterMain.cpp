// A station process for the tests: stores COUNT records with ids PREFIX0,
// PREFIX1, ... as fast as it can, waits (at most 60 s) until all are
// delivered, and says how it went on standard output. Exit 0 when none
// waits, 1 otherwise, 2 for a wrong command line or a store that would not
// open.
//
//   recordstore-writer URI SPOOL PREFIX COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PgRecordStore.h"
#include "PgTestKit.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: recordstore-writer URI SPOOL PREFIX COUNT\n");
        return 2;
    }
    SStoreSettings settings;
    settings.strUri = argv[1];
    settings.strSpoolPath = argv[2];
    const std::string strPrefix = argv[3];
    const int nCount = std::atoi(argv[4]);
    std::string strError;
    auto pStore = CPgRecordStore::Open(settings, strError);
    if (!pStore) {
        std::fprintf(stderr, "recordstore-writer: %s\n", strError.c_str());
        return 2;
    }
    for (int n = 0; n < nCount; ++n) {
        STestRecord record;
        record.strId = strPrefix + std::to_string(n);
        record.strStation = strPrefix;
        record.llTimeMs += n * 1000LL;
        if (pStore->Store(TestRecordLine(record), strError) != EStoreTake::STORE_TAKEN) {
            std::fprintf(stderr, "recordstore-writer: %s\n", strError.c_str());
            return 1;
        }
    }
    const bool bFlushed = pStore->Flush(std::chrono::seconds(60));
    const SStoreStatus status = pStore->Status();
    std::printf("taken %lld delivered %lld waiting %lld%s%s\n", status.llTaken, status.llDelivered, status.llWaiting,
                status.strProblem.empty() ? "" : ": ", status.strProblem.c_str());
    return bFlushed ? 0 : 1;
}
