/*
 * Parse takes a connection URI apart and keeps two forms of it: the text as given, which
 * ConnectParams hands on for connecting, and a rebuilt name without passwords for showing. It
 * collects the passwords into m_secrets before anything can fail, because its own error text
 * already goes through Redacted, which reads that list. The other members give useful answers only
 * after Parse has returned true.
 */
#include "PgTarget.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Shorter ones would garble every message they appear in by chance.
constexpr std::size_t MIN_SECRET = 4;

// A substring test, so sslpassword counts as well as password; passfile does not, since it names a
// file, and stays in the shown name.
bool IsSecretKeyword(const std::string& strKeyword) { return strKeyword.find("password") != std::string::npos; }

// Works byte by byte: letters, digits, "-._~" and the characters of pszKeep stay, other bytes
// become % and two hex digits, so "a b" gives "a%20b" and a UTF-8 letter of two bytes gives two
// escapes. The unsigned copy keeps the index into HEX from going negative.
std::string PercentEncoded(const std::string& strText, const char* pszKeep)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string strOut;
    for (const char ch : strText) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool bUnreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '.' || c == '_' || c == '~';
        if (bUnreserved || (c != 0 && std::string(pszKeep).find(static_cast<char>(c)) != std::string::npos)) {
            strOut += ch;
        } else {
            strOut += '%';
            strOut += HEX[c >> 4];
            strOut += HEX[c & 0xF];
        }
    }
    return strOut;
}

// The reverse of PercentEncoded, but forgiving: an escape that is cut short or is not hex, such as
// "%zz", is kept as written, because this also runs on URIs that libpq refuses.
std::string PercentDecoded(const std::string& strText)
{
    std::string strOut;
    for (std::size_t n = 0; n < strText.size(); ++n) {
        if (strText[n] == '%' && n + 2 < strText.size()) {
            const std::string strHex = strText.substr(n + 1, 2);
            char* pEnd = nullptr;
            const long lValue = std::strtol(strHex.c_str(), &pEnd, 16);
            if (pEnd == strHex.c_str() + 2) {
                strOut += static_cast<char>(lValue);
                n += 2;
                continue;
            }
        }
        strOut += strText[n];
    }
    return strOut;
}

// Tells whether a host can stand before the path in the shown name. A socket directory, a list
// with commas or an IPv6 address fails and is written as a parameter instead.
bool PlainHost(const std::string& strHost)
{
    if (strHost.empty())
        return false;
    for (const char c : strHost) {
        const bool bOk = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
        if (!bOk)
            return false;
    }
    return true;
}

// One to five digits, with no check of the range; a list such as "5432,5433" fails.
bool PlainPort(const std::string& strPort)
{
    return !strPort.empty() && strPort.size() <= 5 && strPort.find_first_not_of("0123456789") == std::string::npos;
}

// The passwords written in a URI, found without libpq (whose parse may have
// failed): the user information's after ':' and every password parameter.
std::vector<std::string> PasswordsWrittenIn(const std::string& strUri)
{
    std::vector<std::string> found;
    const std::size_t nScheme = strUri.find("://");
    if (nScheme != std::string::npos) {
        const std::size_t nStart = nScheme + 3;
        const std::size_t nAt = strUri.find('@', nStart);
        const std::size_t nSlash = strUri.find_first_of("/?", nStart);
        // An '@' after the first '/' or '?' belongs to the path or a parameter, not to the user
        // information.
        if (nAt != std::string::npos && (nSlash == std::string::npos || nAt < nSlash)) {
            const std::size_t nColon = strUri.find(':', nStart);
            if (nColon != std::string::npos && nColon < nAt)
                found.push_back(strUri.substr(nColon + 1, nAt - nColon - 1));
        }
    }
    for (std::size_t nKey = strUri.find("password="); nKey != std::string::npos;
         nKey = strUri.find("password=", nKey + 1)) {
        // 9 is the length of "password=". When no '&' or space follows, the count comes out huge
        // and substr stops at the end of the text.
        const std::size_t nValue = nKey + 9;
        found.push_back(strUri.substr(nValue, strUri.find_first_of("& ", nValue) - nValue));
    }
    // Both spellings are kept, since a message may quote the URI as written ("p%40ss") or the
    // value as decoded ("p@ss").
    std::vector<std::string> secrets;
    for (const std::string& strFound : found) {
        secrets.push_back(strFound);
        secrets.push_back(PercentDecoded(strFound));
    }
    return secrets;
}

std::string Replaced(std::string strText, const std::string& strSecret)
{
    // This also stops an empty secret, for example from an empty PGPASSWORD: find would match it
    // at every position and the loop below would never end.
    if (strSecret.size() < MIN_SECRET)
        return strText;
    // The search goes on behind the three stars, so they are not matched as part of a secret.
    for (std::size_t n = strText.find(strSecret); n != std::string::npos; n = strText.find(strSecret, n + 3))
        strText.replace(n, strSecret.size(), "***");
    return strText;
}

// Lets unique_ptr release libpq's array on each way out of Parse.
struct SConninfoFree {
    void operator()(PQconninfoOption* p) const { PQconninfoFree(p); }
};

}  // namespace

bool IsPgConnectionUri(const std::string& strText)
{
    return strText.rfind("postgresql://", 0) == 0 || strText.rfind("postgres://", 0) == 0;
}

bool PgAvailable(std::string& /*strWhy*/)
{
    return true;
}

bool CPgTarget::Parse(const std::string& strUri, std::string& strError)
{
    // Stored before the checks, so Redacted also works for a URI that is refused below.
    m_strUri = strUri;
    m_secrets = PasswordsWrittenIn(strUri);
    if (const char* pszEnv = std::getenv("PGPASSWORD"))
        m_secrets.emplace_back(pszEnv);
    if (!IsPgConnectionUri(strUri)) {
        strError = "a database is named by a URI that begins with postgresql:// or postgres://";
        return false;
    }
    char* pszError = nullptr;
    std::unique_ptr<PQconninfoOption, SConninfoFree> options(PQconninfoParse(strUri.c_str(), &pszError));
    if (!options) {
        // libpq leaves the error pointer null when memory ran out. Its text may quote the URI,
        // hence Redacted; the trailing newline is cut off next.
        strError = pszError ? Redacted(pszError) : "libpq cannot take it (out of memory)";
        while (!strError.empty() && (strError.back() == '\n' || strError.back() == ' '))
            strError.pop_back();
        PQfreemem(pszError);
        return false;
    }
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
    for (const PQconninfoOption* p = options.get(); p->keyword; ++p) {
        // The array lists every keyword libpq knows; a null value means the URI does not set it.
        if (!p->val)
            continue;
        const std::string strKeyword = p->keyword;
        // A password never enters values, from which the name is built. libpq's decoded form joins
        // the secrets too.
        if (IsSecretKeyword(strKeyword)) {
            m_bPasswordInUri = true;
            m_secrets.emplace_back(p->val);
            continue;
        }
        values[strKeyword] = p->val;
        order.push_back(strKeyword);
    }
    if (values.count("connect_timeout"))
        m_nConnectTimeout = std::atoi(values["connect_timeout"].c_str());

    std::string strName = "postgresql://";
    // Removes what it returns, so the loop over order below writes just the parameters that have
    // no place of their own in the URI.
    const auto take = [&values](const char* pszKey) {
        const auto it = values.find(pszKey);
        std::string strValue = it == values.end() ? std::string() : it->second;
        if (it != values.end())
            values.erase(it);
        return strValue;
    };
    const std::string strUser = take("user");
    if (!strUser.empty())
        strName += PercentEncoded(strUser, "") + "@";
    const bool bAuthority = (values.count("host") == 0 || PlainHost(values["host"])) &&
                            (values.count("port") == 0 || PlainPort(values["port"]));
    if (bAuthority) {
        strName += take("host");
        const std::string strPort = take("port");
        if (!strPort.empty())
            strName += ":" + strPort;
    }
    strName += "/" + PercentEncoded(take("dbname"), "");
    char cJoin = '?';
    for (const std::string& strKeyword : order) {
        const auto it = values.find(strKeyword);
        if (it == values.end())
            continue;
        strName += cJoin + strKeyword + "=" + PercentEncoded(it->second, "/:,");
        cJoin = '&';
    }
    m_strName = strName;
    return true;
}

std::string CPgTarget::Redacted(std::string strText) const
{
    for (const std::string& strSecret : m_secrets)
        strText = Replaced(std::move(strText), strSecret);
    return strText;
}

// With expand_dbname a later entry overrides an earlier one, so the order decides what the URI may
// change. The dbname entry is the URI as given, password included, so this list must not be shown
// or logged.
std::vector<std::pair<std::string, std::string>> CPgTarget::ConnectParams(int nConnectSeconds) const
{
    return {
        {"connect_timeout", std::to_string(nConnectSeconds)},
        {"application_name", "quorvane"},
        {"dbname", m_strUri},
        {"client_encoding", "UTF8"},
    };
}
