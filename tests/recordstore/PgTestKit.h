// What the record store's tests and benchmark share: throw-away PostgreSQL
// servers (scripts/pg-test-server.sh: a cluster in a folder of its own, a
// socket there and 127.0.0.1 at a free port), fresh databases on them, plain
// SQL as the server's superuser, and board records made to order. Every
// wait is bounded. No test framework here.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class CPgTestServer {
public:
    CPgTestServer() = default;
    virtual ~CPgTestServer();  // stops and removes a server Start made
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // The server the test area's fixture started (recordstore.server.start), in strDir.
    bool Attach(const std::string& strDir, std::string& strError);
    // A server of the caller's own in strDir, removed again by the destructor.
    bool Start(const std::string& strDir, bool bNoFsync, std::string& strError);
    bool Halt(std::string& strError);    // stopped, the cluster kept
    bool Resume(std::string& strError);  // started again on the same port
    bool Stop(std::string& strError);    // stopped and removed

    const std::string& Dir() const { return m_strDir; }
    int Port() const { return m_nPort; }
    // The database over the socket as the trusted superuser postgres, or over
    // 127.0.0.1 as strUser (a password needed: PGPASSWORD, .pgpass, the URI).
    std::string SocketUri(const std::string& strDb, const std::string& strUser = "postgres") const;
    std::string TcpUri(const std::string& strDb, const std::string& strUser) const;

private:
    bool Script(const std::vector<std::string>& args, std::string& strError);
    bool ReadPort(std::string& strError);

    std::string m_strDir;
    int m_nPort = 0;
    bool m_bOwn = false;
};

// The folder of the test area's shared server (compiled in).
std::string SharedPgTestDir();

// A database of its own on a server, dropped by the destructor.
class CPgTestDatabase {
public:
    explicit CPgTestDatabase(const CPgTestServer& server);
    virtual ~CPgTestDatabase();
    CPgTestDatabase(const CPgTestDatabase&) = delete;
    CPgTestDatabase& operator=(const CPgTestDatabase&) = delete;

    bool Create(std::string& strError);
    const std::string& Name() const { return m_strName; }
    std::string Uri() const { return m_server.SocketUri(m_strName); }

    // One statement as the superuser, in this database; false with strError.
    bool Exec(const std::string& strSql, std::string& strError) const;
    // The rows of a query, each value as text ("" for NULL); empty on failure (strError set).
    std::vector<std::vector<std::string>> Rows(const std::string& strSql, std::string& strError) const;
    // The first value of a query as a number, -1 on failure.
    long long Number(const std::string& strSql) const;

private:
    const CPgTestServer& m_server;
    std::string m_strName;
    bool m_bCreated = false;
};

// A board record for the tests, every field of the results file's record.
struct STestRecord {
    std::string strId;
    long long llTimeMs = 1797552000000;  // 2026-12-18T00:00:00.000Z
    std::string strStation = "station-1";
    std::string strPort = "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    std::string strDevice = "/dev/ttyUSB0";
    std::string strById = "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    int nUnit = 0;
    std::string strImage = "image.hex";
    long long llImageSize = 9216;
    std::string strImageSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    int nLinesSent = 386;
    int nLinesTotal = 386;
    double dDuration = 12.21;
    std::string strResult = "passed";
    int nExit = 0;
    std::string strCause = "none";
    std::string strMessage;
    std::string strVersion = "ZR-2.07-SIM";
    std::string strCommands = "reset flash image.hex start";
};

// One JSON line, the fields in the results file's order and "id" first.
std::string TestRecordLine(const STestRecord& record);

// A mixed line's records: nCount boards over nStations stations, three
// images (one path with two contents), nHours hours from llStartMs, failed
// with several causes, some interrupted, durations with ties. The same
// seed gives the same records.
std::vector<STestRecord> MixedRecords(std::size_t nCount, int nStations, int nHours, unsigned nSeed,
                                      const std::string& strIdPrefix);
