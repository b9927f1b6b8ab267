#include "PgTestKit.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "ChildProcess.h"
#include "PgLink.h"
#include "PgTarget.h"
#include "RecordTime.h"

#ifndef QV_PG_TEST_SCRIPT
#error "QV_PG_TEST_SCRIPT: the path of scripts/pg-test-server.sh"
#endif
#ifndef QV_PG_TEST_DIR
#error "QV_PG_TEST_DIR: the folder of the area's shared server"
#endif

namespace {

constexpr auto SCRIPT_WAIT = std::chrono::seconds(90);
constexpr auto SQL_WAIT = std::chrono::seconds(60);
constexpr auto CONNECT_WAIT = std::chrono::seconds(10);

bool WithLink(const std::string& strUri, const std::function<bool(CPgLink&, std::string&)>& work,
              std::string& strError)
{
    CPgTarget target;
    if (!target.Parse(strUri, strError))
        return false;
    CPgLink link(target);
    return link.Connect(CONNECT_WAIT, strError) && work(link, strError);
}

}  // namespace

std::string SharedPgTestDir() { return QV_PG_TEST_DIR; }

CPgTestServer::~CPgTestServer()
{
    if (m_bOwn) {
        std::string strIgnored;
        Stop(strIgnored);
    }
}

bool CPgTestServer::Script(const std::vector<std::string>& args, std::string& strError)
{
    std::vector<std::string> command = {QV_PG_TEST_SCRIPT};
    command.insert(command.end(), args.begin(), args.end());
    CChildProcess child;
    if (!child.Start(command)) {
        strError = child.Error();
        return false;
    }
    const SChildExit& exit = child.Finish(SCRIPT_WAIT);
    if (exit.Exited(0))
        return true;
    strError = "pg-test-server.sh " + args.front() + ": " + exit.Describe() + ": " + child.Err();
    return false;
}

bool CPgTestServer::ReadPort(std::string& strError)
{
    std::ifstream file(m_strDir + "/port");
    if (!(file >> m_nPort) || m_nPort <= 0) {
        strError = "no test server in " + m_strDir + " (run its fixture: ctest -R recordstore)";
        return false;
    }
    return true;
}

bool CPgTestServer::Attach(const std::string& strDir, std::string& strError)
{
    m_strDir = strDir;
    m_bOwn = false;
    return ReadPort(strError);
}

bool CPgTestServer::Start(const std::string& strDir, bool bNoFsync, std::string& strError)
{
    m_strDir = strDir;
    std::vector<std::string> args = {"start", strDir};
    if (bNoFsync)
        args.emplace_back("--no-fsync");
    if (!Script(args, strError))
        return false;
    m_bOwn = true;
    return ReadPort(strError);
}

bool CPgTestServer::Halt(std::string& strError) { return Script({"halt", m_strDir}, strError); }
bool CPgTestServer::Resume(std::string& strError) { return Script({"resume", m_strDir}, strError); }

bool CPgTestServer::Stop(std::string& strError)
{
    m_bOwn = false;
    return Script({"stop", m_strDir}, strError);
}

std::string CPgTestServer::SocketUri(const std::string& strDb, const std::string& strUser) const
{
    return "postgresql://" + strUser + "@/" + strDb + "?host=" + m_strDir + "&port=" + std::to_string(m_nPort);
}

std::string CPgTestServer::TcpUri(const std::string& strDb, const std::string& strUser) const
{
    return "postgresql://" + strUser + "@127.0.0.1:" + std::to_string(m_nPort) + "/" + strDb;
}

CPgTestDatabase::CPgTestDatabase(const CPgTestServer& server) : m_server(server)
{
    static std::random_device device;
    m_strName = "qv_test_" + std::to_string(getpid()) + "_" + std::to_string(device() % 1000000);
}

CPgTestDatabase::~CPgTestDatabase()
{
    if (!m_bCreated)
        return;
    std::string strIgnored;
    WithLink(
        m_server.SocketUri("postgres"),
        [this](CPgLink& link, std::string& strError) {
            return link.Exec("DROP DATABASE IF EXISTS " + m_strName + " WITH (FORCE)", SQL_WAIT, strError) ==
                   EPgOutcome::PG_OK;
        },
        strIgnored);
}

bool CPgTestDatabase::Create(std::string& strError)
{
    m_bCreated = WithLink(
        m_server.SocketUri("postgres"),
        [this](CPgLink& link, std::string& strWhy) {
            return link.Exec("CREATE DATABASE " + m_strName, SQL_WAIT, strWhy) == EPgOutcome::PG_OK;
        },
        strError);
    return m_bCreated;
}

bool CPgTestDatabase::Exec(const std::string& strSql, std::string& strError) const
{
    return WithLink(
        Uri(),
        [&strSql](CPgLink& link, std::string& strWhy) {
            return link.Exec(strSql, SQL_WAIT, strWhy) == EPgOutcome::PG_OK;
        },
        strError);
}

std::vector<std::vector<std::string>> CPgTestDatabase::Rows(const std::string& strSql, std::string& strError) const
{
    std::vector<std::vector<std::string>> rows;
    WithLink(
        Uri(),
        [&](CPgLink& link, std::string& strWhy) {
            CPgResult result;
            if (link.Exec(strSql, {}, SQL_WAIT, result, strWhy) != EPgOutcome::PG_OK)
                return false;
            for (int nRow = 0; nRow < result.Rows(); ++nRow) {
                rows.emplace_back();
                for (int nColumn = 0; nColumn < result.Columns(); ++nColumn)
                    rows.back().push_back(result.Text(nRow, nColumn));
            }
            return true;
        },
        strError);
    return rows;
}

long long CPgTestDatabase::Number(const std::string& strSql) const
{
    std::string strError;
    const auto rows = Rows(strSql, strError);
    return rows.empty() || rows.front().empty() ? -1 : std::stoll(rows.front().front());
}

std::string TestRecordLine(const STestRecord& r)
{
    nlohmann::ordered_json line;
    line["id"] = r.strId;
    line["time"] = RecordTimeText(r.llTimeMs);
    line["station"] = r.strStation;
    line["port"] = r.strPort;
    line["device"] = r.strDevice;
    line["by_id"] = r.strById;
    line["unit"] = r.nUnit;
    line["image"] = r.strImage;
    line["image_size"] = r.llImageSize;
    line["image_sha256"] = r.strImageSha256;
    line["lines_sent"] = r.nLinesSent;
    line["lines_total"] = r.nLinesTotal;
    line["duration"] = r.dDuration;
    line["result"] = r.strResult;
    line["exit"] = r.nExit;
    line["cause"] = r.strCause;
    line["message"] = r.strMessage;
    line["version"] = r.strVersion;
    line["commands"] = r.strCommands;
    return line.dump();
}

std::vector<STestRecord> MixedRecords(std::size_t nCount, int nStations, int nHours, unsigned nSeed,
                                      const std::string& strIdPrefix)
{
    static const char* const CAUSES[] = {"board-error", "timeout", "no-response", "device-gone", "board-error"};
    static const int EXITS[] = {5, 3, 3, 2, 5};
    std::mt19937 random(nSeed);
    std::vector<STestRecord> records;
    const long long llStartMs = 1797552000000;  // 2026-12-18T00:00:00.000Z
    for (std::size_t n = 0; n < nCount; ++n) {
        STestRecord r;
        r.strId = strIdPrefix + std::to_string(n);
        r.strStation = "station-" + std::to_string(random() % static_cast<unsigned>(nStations) + 1);
        r.llTimeMs = llStartMs + static_cast<long long>(random() % (static_cast<unsigned>(nHours) * 3600000u));
        r.strPort = "/dev/ttyUSB" + std::to_string(random() % 8);
        const unsigned nImage = random() % 3;
        r.strImage = nImage == 2 ? "other.hex" : "image.hex";
        r.strImageSha256 = std::string(64, nImage == 1 ? 'b' : 'a');
        // Whole tenths make ties (the slowest of equals) and even counts (the median of two).
        r.dDuration = static_cast<double>(80 + random() % 60) / 10.0;
        const unsigned nFate = random() % 20;
        if (nFate < 3) {
            r.strResult = "failed";
            r.strCause = CAUSES[nFate + random() % 3];
            r.nExit = EXITS[nFate];
            r.strMessage = "flash image.hex on " + r.strPort + ": the board answered 'C'";
        } else if (nFate == 3) {
            r.strResult = "interrupted";
            r.strCause = "interrupted";
            r.nExit = 130;
        }
        records.push_back(r);
    }
    return records;
}
