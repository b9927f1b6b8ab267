// A PostgreSQL database named by a libpq connection URI (postgresql://... or
// postgres://..., with every parameter libpq takes, sslmode included), and the
// ways the program may show it: never with a password. Passwords come from
// libpq's own places (~/.pgpass, PGPASSWORD, a service file) or the URI; the
// name of the target, and every message made about it, leave them out.
// Pure, any thread once parsed.
#pragma once

#include <string>
#include <utility>
#include <vector>

// True for text that names a database rather than a file: it begins with
// "postgresql://" or "postgres://".
bool IsPgConnectionUri(const std::string& strText);

// Whether this build can reach a database at all (it has libpq). False with
// strWhy, one line for the operator, in a build without it (Windows): a
// database is then refused before anything begins.
bool PgAvailable(std::string& strWhy);

class CPgTarget {
public:
    CPgTarget() = default;
    virtual ~CPgTarget() = default;

    // libpq's own parse (PQconninfoParse). False with strError, libpq's
    // reason with any password taken out, for a URI libpq refuses.
    bool Parse(const std::string& strUri, std::string& strError);

    // The URI rebuilt from its parsed parameters without any password
    // ("postgresql://station@db.example:5432/line?sslmode=require").
    const std::string& Name() const { return m_strName; }
    bool PasswordInUri() const { return m_bPasswordInUri; }
    // The URI's connect_timeout in seconds, 0 when it sets none.
    int ConnectTimeoutSeconds() const { return m_nConnectTimeout; }

    // strText with every password this target may use (the URI's, PGPASSWORD's)
    // replaced by "***": for texts from libpq or the server, as a second guard.
    std::string Redacted(std::string strText) const;

    // The parameters for PQconnectStartParams with expand_dbname: defaults
    // that the URI may override, the URI, then what the program needs
    // (client_encoding UTF8: records are UTF-8).
    std::vector<std::pair<std::string, std::string>> ConnectParams(int nConnectSeconds) const;

private:
    std::string m_strUri;
    std::string m_strName;
    bool m_bPasswordInUri = false;
    int m_nConnectTimeout = 0;
    std::vector<std::string> m_secrets;
};
