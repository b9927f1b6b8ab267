// The record store in a build without libpq (Debian's mingw-w64 has none):
// the database-facing classes in their unavailable form, so that the
// commands are the same on every system. A URI is refused with PgAvailable's
// line; nothing here opens, connects or writes. Results files, the report
// and the record rules are the portable files' and work as everywhere.
#include "PgRecordQuery.h"
#include "PgRecordStore.h"
#include "PgTarget.h"
#include "RecordSpool.h"

namespace {

const char* const NO_DATABASE = "this build has no PostgreSQL support (Linux only); use a results file";

}  // namespace

bool IsPgConnectionUri(const std::string& strText)
{
    return strText.rfind("postgresql://", 0) == 0 || strText.rfind("postgres://", 0) == 0;
}

bool PgAvailable(std::string& strWhy)
{
    strWhy = NO_DATABASE;
    return false;
}

bool CPgTarget::Parse(const std::string& /*strUri*/, std::string& strError)
{
    strError = NO_DATABASE;
    return false;
}

CPgLink::~CPgLink() = default;

bool MakeSpoolDirectory(const std::string& /*strDir*/, std::string& strError)
{
    strError = NO_DATABASE;
    return false;
}

CRecordSpool::~CRecordSpool() = default;

std::unique_ptr<CPgRecordStore> CPgRecordStore::Open(const SStoreSettings& /*settings*/, std::string& strError)
{
    strError = NO_DATABASE;
    return nullptr;
}

CPgRecordStore::~CPgRecordStore() = default;

EStoreTake CPgRecordStore::Store(const std::vector<std::string>& /*lines*/, std::string& strError)
{
    strError = NO_DATABASE;
    return EStoreTake::STORE_SPOOL_FAILED;
}

SStoreStatus CPgRecordStore::Status() const
{
    return SStoreStatus();
}

std::vector<SStoreEvent> CPgRecordStore::TakeEvents()
{
    return {};
}

bool CPgRecordStore::Flush(std::chrono::milliseconds /*wait*/)
{
    return true;
}

std::unique_ptr<CPgRecordQuery> CPgRecordQuery::Open(const std::string& /*strUri*/,
                                                     std::chrono::milliseconds /*connectWait*/,
                                                     std::string& strError, std::function<bool()> /*pfnInterrupted*/)
{
    strError = NO_DATABASE;
    return nullptr;
}

bool CPgRecordQuery::Summarize(const SRecordFilter& /*filter*/, ERecordGrouping /*eBy*/, SRecordSummary& /*summary*/,
                               std::string& strError)
{
    strError = NO_DATABASE;
    return false;
}

bool CPgRecordQuery::Overview(const SRecordFilter& /*filter*/, SRecordOverview& /*overview*/, std::string& strError)
{
    strError = NO_DATABASE;
    return false;
}
