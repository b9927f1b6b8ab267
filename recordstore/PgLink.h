// One connection to a PostgreSQL server with every wait bounded: the connect
// and each statement run on non-blocking libpq under poll(2) with a deadline,
// in slices of 100 ms that also look at a stop descriptor (readable: give up
// at once) and an interruption test (Ctrl-C). A statement whose answer does
// not come in time closes the link: whether it was carried out is unknown,
// so what it wrote must be safe to send again.
//
// Statements are always parameterised (PQexecParams' form): values travel
// apart from the SQL text, in text form, NULL for none.
//
// One thread at a time per link. Messages name the target without password.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PgTarget.h"

struct pg_conn;
struct pg_result;

enum class EPgOutcome {
    PG_OK,       // the server carried the statement out
    PG_REFUSED,  // the server answered with an error (SqlState() says which); the link stays
    PG_LOST,     // no server, a broken connection, no answer in time, or stopped: the link is closed
};

class CPgResult {
public:
    CPgResult() = default;
    virtual ~CPgResult();
    CPgResult(const CPgResult&) = delete;
    CPgResult& operator=(const CPgResult&) = delete;

    void Reset(pg_result* pResult);
    int Rows() const;
    int Columns() const;
    bool IsNull(int nRow, int nColumn) const;
    std::string Text(int nRow, int nColumn) const;
    long long Int(int nRow, int nColumn) const;
    double Number(int nRow, int nColumn) const;

private:
    pg_result* m_pResult = nullptr;
};

using PgParams = std::vector<std::optional<std::string>>;

class CPgLink {
public:
    explicit CPgLink(const CPgTarget& target);
    virtual ~CPgLink();
    CPgLink(const CPgLink&) = delete;
    CPgLink& operator=(const CPgLink&) = delete;

    // Any wait ends at once when nFd becomes readable (an eventfd of the owner's).
    void SetStopFd(int nFd) { m_nStopFd = nFd; }
    // Checked every 100 ms of a wait; true ends it (Ctrl-C).
    void SetInterrupted(std::function<bool()> pfnInterrupted) { m_pfnInterrupted = std::move(pfnInterrupted); }

    // False with strError ("cannot connect to NAME: reason") when no
    // connection was made within wait.
    bool Connect(std::chrono::milliseconds wait, std::string& strError);
    bool Connected() const { return m_pConn != nullptr; }
    void Close();

    EPgOutcome Exec(const std::string& strSql, const PgParams& params, std::chrono::milliseconds wait,
                    CPgResult& result, std::string& strError);
    EPgOutcome Exec(const std::string& strSql, std::chrono::milliseconds wait, std::string& strError);
    // The SQLSTATE of the last PG_REFUSED ("42501"), "" otherwise.
    const std::string& SqlState() const { return m_strSqlState; }

    const CPgTarget& Target() const { return m_target; }

private:
    enum class EWaitFor { READ, WRITE, READ_OR_WRITE };
    // 1 ready, 0 the deadline passed, -1 stopped or interrupted.
    int WaitSocket(EWaitFor eFor, std::chrono::steady_clock::time_point tpDeadline);
    std::string ConnError(const std::string& strWhat) const;
    EPgOutcome Lost(const std::string& strWhy, std::string& strError);

    const CPgTarget& m_target;
    pg_conn* m_pConn = nullptr;
    int m_nStopFd = -1;
    std::function<bool()> m_pfnInterrupted;
    std::string m_strSqlState;
};
