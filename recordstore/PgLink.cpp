/*
 * Drives libpq in non-blocking steps, with WaitSocket() waiting between them under one deadline
 * per call. Connect() opens m_pConn and switches it to non-blocking sending; Exec() sends a
 * statement, flushes it, reads results until libpq has no more, and leaves the last good one in a
 * CPgResult, which owns it. An error answered by the server keeps the connection, while a failure
 * of the link goes through Lost(), which closes it, so the caller must Connect() again before the
 * next Exec().
 */
#include "PgLink.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto SLICE = std::chrono::milliseconds(100);

// libpq's messages end in a line feed and may span lines; one line here.
std::string OneLine(const char* pszText)
{
    std::string strOut;
    bool bSpace = false;
    for (const char* p = pszText ? pszText : ""; *p; ++p) {
        const bool bBlank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        // A blank is only noted here and written before the next visible character, so runs shrink
        // to one space and neither end keeps any: "FATAL:  no\n\tgo\n" gives "FATAL: no go".
        if (bBlank) {
            bSpace = !strOut.empty();
            continue;
        }
        if (bSpace)
            strOut += ' ';
        bSpace = false;
        strOut += *p;
    }
    return strOut;
}

std::string Seconds(std::chrono::milliseconds wait)
{
    const long long llMs = wait.count();
    // 5000 ms reads "5 s"; a wait that is not in whole seconds stays exact, "1500 ms".
    return llMs % 1000 == 0 ? std::to_string(llMs / 1000) + " s" : std::to_string(llMs) + " ms";
}

}  // namespace

CPgResult::~CPgResult() { Reset(nullptr); }

// Takes ownership of pResult and frees the result held before; null just empties the holder.
void CPgResult::Reset(pg_result* pResult)
{
    if (m_pResult)
        PQclear(m_pResult);
    m_pResult = pResult;
}

int CPgResult::Rows() const { return m_pResult ? PQntuples(m_pResult) : 0; }

int CPgResult::Columns() const { return m_pResult ? PQnfields(m_pResult) : 0; }

bool CPgResult::IsNull(int nRow, int nColumn) const { return !m_pResult || PQgetisnull(m_pResult, nRow, nColumn); }

std::string CPgResult::Text(int nRow, int nColumn) const
{
    return IsNull(nRow, nColumn) ? std::string() : std::string(PQgetvalue(m_pResult, nRow, nColumn));
}

long long CPgResult::Int(int nRow, int nColumn) const
{
    return IsNull(nRow, nColumn) ? 0 : std::strtoll(PQgetvalue(m_pResult, nRow, nColumn), nullptr, 10);
}

double CPgResult::Number(int nRow, int nColumn) const
{
    return IsNull(nRow, nColumn) ? 0.0 : std::strtod(PQgetvalue(m_pResult, nRow, nColumn), nullptr);
}

// Only a reference is kept, so the target must outlive the link.
CPgLink::CPgLink(const CPgTarget& target) : m_target(target) {}

CPgLink::~CPgLink() { Close(); }

void CPgLink::Close()
{
    if (m_pConn)
        PQfinish(m_pConn);
    m_pConn = nullptr;
}

int CPgLink::WaitSocket(EWaitFor eFor, Clock::time_point tpDeadline)
{
    for (;;) {
        if (m_pfnInterrupted && m_pfnInterrupted())
            return -1;
        const auto tpNow = Clock::now();
        if (tpNow >= tpDeadline)
            return 0;
        const auto slice = std::min<Clock::duration>(SLICE, tpDeadline - tpNow);
        pollfd fds[2] = {};
        fds[0].fd = PQsocket(m_pConn);
        fds[0].events = static_cast<short>(eFor == EWaitFor::READ    ? POLLIN
                                           : eFor == EWaitFor::WRITE ? POLLOUT
                                                                     : POLLIN | POLLOUT);
        fds[1].fd = m_nStopFd;
        fds[1].events = POLLIN;
        const int nCount = m_nStopFd >= 0 ? 2 : 1;
        // The cast cuts off fractions of a millisecond, so 1 is added: with 0.4 ms left poll gets
        // 1 and not 0, which would spin until the deadline.
        const int nMs =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1;
        const int nReady = poll(fds, static_cast<nfds_t>(nCount), nMs);
        if (nReady < 0 && errno != EINTR)
            return 1;  // let libpq meet the fault itself
        // Looked at before the socket, so a stop wins when both are ready.
        if (nCount == 2 && (fds[1].revents & POLLIN))
            return -1;
        if (nReady > 0 && fds[0].revents)
            return 1;
    }
}

std::string CPgLink::ConnError(const std::string& strWhat) const
{
    return m_target.Redacted("cannot connect to " + m_target.Name() + ": " + strWhat);
}

bool CPgLink::Connect(std::chrono::milliseconds wait, std::string& strError)
{
    Close();
    m_strSqlState.clear();
    const auto tpDeadline = Clock::now() + wait;
    // Rounded up to whole seconds and at least 2: 2500 ms gives 3, 500 ms gives 2. The exact limit
    // is tpDeadline.
    const int nSeconds = static_cast<int>(std::max<long long>(2, (wait.count() + 999) / 1000));
    const auto params = m_target.ConnectParams(nSeconds);
    // These hold pointers into params, which must therefore live until PQconnectStartParams()
    // returns. libpq finds the end of the lists by the null pointer.
    std::vector<const char*> keywords, values;
    for (const auto& [strKey, strValue] : params) {
        keywords.push_back(strKey.c_str());
        values.push_back(strValue.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    m_pConn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!m_pConn) {
        strError = ConnError("out of memory");
        return false;
    }
    if (PQstatus(m_pConn) == CONNECTION_BAD) {
        strError = ConnError(OneLine(PQerrorMessage(m_pConn)));
        Close();
        return false;
    }
    // libpq wants the first wait to be for writing, as if PQconnectPoll() had just asked for it.
    PostgresPollingStatusType ePoll = PGRES_POLLING_WRITING;
    for (;;) {
        if (ePoll == PGRES_POLLING_OK)
            break;
        if (ePoll == PGRES_POLLING_FAILED) {
            strError = ConnError(OneLine(PQerrorMessage(m_pConn)));
            Close();
            return false;
        }
        const int nReady = WaitSocket(ePoll == PGRES_POLLING_READING ? EWaitFor::READ : EWaitFor::WRITE, tpDeadline);
        if (nReady <= 0) {
            strError = ConnError(nReady == 0 ? "no answer within " + Seconds(wait) : "stopped");
            Close();
            return false;
        }
        ePoll = PQconnectPoll(m_pConn);
    }
    // From here on a send that does not fit the socket's buffer returns at once and leaves the
    // rest to PQflush(); the send loop in Exec() counts on that.
    if (PQsetnonblocking(m_pConn, 1) != 0) {
        strError = ConnError(OneLine(PQerrorMessage(m_pConn)));
        Close();
        return false;
    }
    return true;
}

EPgOutcome CPgLink::Lost(const std::string& strWhy, std::string& strError)
{
    strError = m_target.Redacted(m_target.Name() + ": " + strWhy);
    Close();
    return EPgOutcome::PG_LOST;
}

EPgOutcome CPgLink::Exec(const std::string& strSql, std::chrono::milliseconds wait, std::string& strError)
{
    CPgResult result;
    return Exec(strSql, {}, wait, result, strError);
}

EPgOutcome CPgLink::Exec(const std::string& strSql, const PgParams& params, std::chrono::milliseconds wait,
                         CPgResult& result, std::string& strError)
{
    m_strSqlState.clear();
    // Emptied first, so that a failed statement does not leave an earlier one's rows to be read.
    result.Reset(nullptr);
    if (!m_pConn) {
        strError = m_target.Name() + ": not connected";
        return EPgOutcome::PG_LOST;
    }
    // One deadline covers sending and answering together, not each wait.
    const auto tpDeadline = Clock::now() + wait;
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& optValue : params)
        values.push_back(optValue ? optValue->c_str() : nullptr);
    if (!PQsendQueryParams(m_pConn, strSql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        return Lost(OneLine(PQerrorMessage(m_pConn)), strError);
    // Send everything; the server may answer before it has read all.
    for (;;) {
        const int nFlush = PQflush(m_pConn);
        if (nFlush == 0)
            break;
        if (nFlush < 0)
            return Lost(OneLine(PQerrorMessage(m_pConn)), strError);
        const int nReady = WaitSocket(EWaitFor::READ_OR_WRITE, tpDeadline);
        if (nReady <= 0)
            return Lost(nReady == 0 ? "no answer within " + Seconds(wait) : "stopped", strError);
        // Input is taken in while still sending: a server blocked on its own output would stop
        // reading, and neither side would get on.
        if (!PQconsumeInput(m_pConn))
            return Lost(OneLine(PQerrorMessage(m_pConn)), strError);
    }
    EPgOutcome eOutcome = EPgOutcome::PG_OK;
    std::string strServer;  // the first error the server answered
    for (;;) {
        // PQgetResult() blocks while libpq is busy, so it is called only once a result is
        // complete.
        while (PQisBusy(m_pConn)) {
            const int nReady = WaitSocket(EWaitFor::READ, tpDeadline);
            if (nReady <= 0)
                return Lost(nReady == 0 ? "no answer within " + Seconds(wait) : "stopped", strError);
            if (!PQconsumeInput(m_pConn))
                return Lost(OneLine(PQerrorMessage(m_pConn)), strError);
        }
        // Read until null even after an error, since libpq accepts no new statement on the
        // connection before that.
        PGresult* pResult = PQgetResult(m_pConn);
        if (!pResult)
            break;
        const ExecStatusType eStatus = PQresultStatus(pResult);
        if (eStatus == PGRES_FATAL_ERROR || eStatus == PGRES_BAD_RESPONSE || eStatus == PGRES_NONFATAL_ERROR) {
            if (eOutcome == EPgOutcome::PG_OK) {
                const char* pszState = PQresultErrorField(pResult, PG_DIAG_SQLSTATE);
                m_strSqlState = pszState ? pszState : "";
                strServer = OneLine(PQresultErrorMessage(pResult));
            }
            eOutcome = EPgOutcome::PG_REFUSED;
            PQclear(pResult);
            continue;
        }
        result.Reset(pResult);
    }
    // The server can answer with an error and then drop the connection. Its text is then preferred
    // to libpq's as the reason, and the outcome is PG_LOST, not PG_REFUSED.
    if (PQstatus(m_pConn) != CONNECTION_OK)
        return Lost(strServer.empty() ? OneLine(PQerrorMessage(m_pConn)) : strServer, strError);
    if (eOutcome == EPgOutcome::PG_REFUSED)
        strError = m_target.Redacted(m_target.Name() + ": " + strServer);
    return eOutcome;
}
