// Questions over the records in the database, answered by the server: the
// counting, the medians and the groupings are SQL (PgQueryParts.h: hash
// aggregates, percentile_cont, the slowest boards looked up by index), so
// only figures travel. Each answer is read in one
// REPEATABLE READ, READ ONLY transaction: its parts agree with each other
// while stations go on writing. Every value travels as a parameter.
//
// On the caller's thread; every wait bounded (PgLink.h). Works on schema
// versions 0 and 1 (the same columns); makes and changes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "PgLink.h"
#include "PgQueryParts.h"
#include "PgTarget.h"
#include "RecordSummary.h"

class CPgRecordQuery {
public:
    // nullptr with strError for a URI libpq refuses, a server that cannot be
    // reached within connectWait, or a database without the records' schema.
    // pfnInterrupted, when given, is checked every 100 ms of every wait from
    // the connect on (Ctrl-C).
    static std::unique_ptr<CPgRecordQuery> Open(const std::string& strUri, std::chrono::milliseconds connectWait,
                                                std::string& strError, std::function<bool()> pfnInterrupted = {});
    virtual ~CPgRecordQuery() = default;

    // Each statement's bound (default 60 s).
    void SetStatementWait(std::chrono::milliseconds wait) { m_statementWait = wait; }
    // Checked every 100 ms of a wait (Ctrl-C).
    void SetInterrupted(std::function<bool()> pfnInterrupted) { m_link.SetInterrupted(std::move(pfnInterrupted)); }

    bool Summarize(const SRecordFilter& filter, ERecordGrouping eBy, SRecordSummary& summary, std::string& strError);
    bool Overview(const SRecordFilter& filter, SRecordOverview& overview, std::string& strError);

    const std::string& Name() const { return m_target.Name(); }

private:
    CPgRecordQuery();
    bool Begin(std::string& strError);
    void End();
    bool Run(const std::string& strSql, const PgParams& params, CPgResult& result, std::string& strError);
    bool Details(const SRecordFilter& filter, ERecordGrouping eBy, const std::vector<CFiguresBuilder*>& builders,
                 std::string& strError);
    bool Slowest(const SRecordFilter& filter, ERecordGrouping eBy, CFiguresBuilder& builder, std::string& strError);
    bool Bins(const SRecordFilter& filter, SRecordOverview& overview, std::string& strError);

    CPgTarget m_target;
    CPgLink m_link;
    std::chrono::milliseconds m_statementWait{60000};
};
