#include "DeviceWatch.h"

#include <glob.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "PathResolve.h"

namespace {

// What a directory of the pattern is watched for; its parent, while it is
// missing, only for what could make it appear.
constexpr std::uint32_t DIRECTORY_EVENTS =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t PARENT_EVENTS = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool HasMeta(const std::string& strText)
{
    return strText.find_first_of("*?[\\") != std::string::npos;
}

std::string DirName(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

bool IsDirectory(const std::string& strPath)
{
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> Glob(const std::string& strPattern)
{
    std::vector<std::string> matches;
    glob_t found{};
    if (glob(strPattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t n = 0; n < found.gl_pathc; ++n)
            matches.emplace_back(found.gl_pathv[n]);
    }
    globfree(&found);
    return matches;
}

// The directory part of the pattern up to its first component with a wildcard.
std::string LiteralPrefix(const std::string& strDirPattern)
{
    if (!HasMeta(strDirPattern))
        return strDirPattern;
    std::string strPrefix = strDirPattern.substr(0, strDirPattern.find_first_of("*?[\\"));
    strPrefix = strPrefix.substr(0, strPrefix.find_last_of('/') + 1);
    if (strPrefix.empty())
        return ".";
    if (strPrefix.size() > 1 && strPrefix.back() == '/')
        strPrefix.pop_back();
    return strPrefix;
}

// The character device a name resolves to, or false.
bool Resolve(const std::string& strName, std::string& strDevice, dev_t& device)
{
    strDevice = ResolvedPath(strName);
    if (strDevice.empty())
        return false;
    struct stat st {};
    if (stat(strDevice.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    device = st.st_rdev;
    return true;
}

// The device a reported name stood for is still there, the same one.
bool DeviceStays(const std::string& strDevice, dev_t device)
{
    struct stat st {};
    return stat(strDevice.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

CDeviceWatch::CDeviceWatch(std::string strGlob, int nSettleMs)
    : m_strGlob(std::move(strGlob)), m_settle(std::max(nSettleMs, 0))
{
}

CDeviceWatch::~CDeviceWatch()
{
    if (m_nInotify >= 0)
        close(m_nInotify);
}

bool CDeviceWatch::Start(std::string& strError)
{
    if (m_strGlob.empty() || m_strGlob.back() == '/') {
        strError = "the pattern '" + m_strGlob + "' names no files";
        return false;
    }
    if (m_nInotify < 0) {
        m_nInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_nInotify < 0) {
            strError = std::string("inotify cannot be set up (") + std::strerror(errno) + ")";
            return false;
        }
    }
    strError.clear();
    Rearm(true, &strError);
    if (!strError.empty())
        return false;
    Rescan(Clock::now());
    return true;
}

void CDeviceWatch::Rearm(bool bAfresh, std::string* pstrError)
{
    if (bAfresh) {
        for (const auto& [nWatch, strDir] : m_watches)
            inotify_rm_watch(m_nInotify, nWatch);
        m_watches.clear();
    }
    // The directories wanted now, and what for.
    std::map<std::string, std::uint32_t> wanted;
    const std::string strDirPattern = DirName(m_strGlob);
    const std::string strPrefix = LiteralPrefix(strDirPattern);
    if (IsDirectory(strPrefix)) {
        wanted[strPrefix] = DIRECTORY_EVENTS;
        // Directories matched by wildcards are watched as they are now; new ones
        // are found by the next reading of the pattern.
        if (HasMeta(strDirPattern)) {
            for (const std::string& strDir : Glob(strDirPattern)) {
                if (IsDirectory(strDir))
                    wanted[strDir] = DIRECTORY_EVENTS;
            }
        }
    } else {
        std::string strParent = strPrefix;
        do
            strParent = DirName(strParent);
        while (!IsDirectory(strParent) && strParent != "/" && strParent != ".");
        wanted[strParent] = PARENT_EVENTS;
    }

    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (wanted.count(it->second) == 0) {
            inotify_rm_watch(m_nInotify, it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    std::set<std::string> watched;
    for (const auto& [nWatch, strDir] : m_watches)
        watched.insert(strDir);
    for (const auto& [strDir, nEvents] : wanted) {
        if (watched.count(strDir) != 0)
            continue;
        const int nWatch = inotify_add_watch(m_nInotify, strDir.c_str(), nEvents);
        if (nWatch >= 0)
            m_watches[nWatch] = strDir;
        else if (pstrError && pstrError->empty())
            *pstrError = "the directory " + strDir + " cannot be watched (" + std::strerror(errno) + ")";
        // Later, a directory that cannot be watched is still read every second.
    }
}

bool CDeviceWatch::ReadEvents()
{
    if (m_nInotify < 0)
        return false;
    bool bChanged = false;
    bool bAfresh = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(m_nInotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bChanged = true;
        for (ssize_t nAt = 0; nAt + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            if (pEvent->mask & IN_Q_OVERFLOW) {
                bAfresh = true;
                continue;
            }
            const auto itWatch = m_watches.find(pEvent->wd);
            if (itWatch == m_watches.end())
                continue;
            if (pEvent->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Gone or moved away: a watch that followed it elsewhere would watch the wrong place.
                if (!(pEvent->mask & IN_IGNORED))
                    inotify_rm_watch(m_nInotify, pEvent->wd);
                m_watches.erase(itWatch);
                continue;
            }
        }
    }
    if (bChanged)
        Rearm(bAfresh, nullptr);
    return bChanged;
}

void CDeviceWatch::Poll()
{
    if (m_nInotify < 0)
        return;
    const Clock::time_point tpNow = Clock::now();
    bool bDue = ReadEvents() || tpNow >= m_tpNextRescan;
    for (const auto& [strName, name] : m_names)
        bDue = bDue || tpNow >= NextDue(name);
    if (!bDue)
        return;
    if (tpNow >= m_tpNextRescan)
        Rearm(false, nullptr);  // what inotify missed: a directory made or removed unseen
    Rescan(tpNow);
}

void CDeviceWatch::Rescan(Clock::time_point tpNow)
{
    m_tpNextRescan = tpNow + RESCAN_INTERVAL;
    m_ttys.Read();
    std::set<std::string> present;
    for (const std::string& strName : Glob(m_strGlob)) {
        SName seen;
        if (!Resolve(strName, seen.strDevice, seen.device) || !m_ttys.IsSerialLine(seen.device))
            continue;
        auto it = m_names.find(strName);
        // Pointed at another device: another board.
        if (it != m_names.end() && (it->second.strDevice != seen.strDevice || it->second.device != seen.device)) {
            Drop(it);
            it = m_names.end();
        }
        present.insert(strName);
        if (it == m_names.end()) {
            seen.tpSince = tpNow;
            it = m_names.emplace(strName, seen).first;
        }
        // Back within the settle time, to the same device: plugged in all along.
        it->second.bMissing = false;
        if (!it->second.bReported && tpNow >= it->second.tpSince + m_settle) {
            it->second.bReported = true;
            m_appeared.push_back(SDeviceSeen{strName, it->second.strDevice});
        }
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        SName& name = it->second;
        if (present.count(it->first) != 0) {
            ++it;
        } else if (!name.bReported || !DeviceStays(name.strDevice, name.device)) {
            // Not settled yet: no board. Its device gone with it: pulled out.
            Drop(it++);
        } else if (!name.bMissing) {
            // Only the name went (udev makes its links anew on a change):
            // pulled out only if it stays away for the settle time.
            name.bMissing = true;
            name.tpMissing = tpNow;
            ++it;
        } else if (tpNow >= name.tpMissing + m_settle) {
            Drop(it++);
        } else {
            ++it;
        }
    }
}

CDeviceWatch::Clock::time_point CDeviceWatch::NextDue(const SName& name) const
{
    if (!name.bReported)
        return name.tpSince + m_settle;
    if (name.bMissing)
        return name.tpMissing + m_settle;
    return Clock::time_point::max();
}

void CDeviceWatch::Drop(std::map<std::string, SName>::iterator it)
{
    if (it->second.bReported) {
        // Still untaken, its appearance is simply withdrawn.
        const auto itAppeared = std::find_if(m_appeared.begin(), m_appeared.end(), [&](const SDeviceSeen& seen) {
            return seen.strName == it->first && seen.strDevice == it->second.strDevice;
        });
        if (itAppeared != m_appeared.end())
            m_appeared.erase(itAppeared);
        else
            m_vanished.push_back(SDeviceSeen{it->first, it->second.strDevice});
    }
    m_names.erase(it);
}

std::vector<SDeviceSeen> CDeviceWatch::Appeared()
{
    std::vector<SDeviceSeen> appeared;
    appeared.swap(m_appeared);
    return appeared;
}

std::vector<SDeviceSeen> CDeviceWatch::Vanished()
{
    std::vector<SDeviceSeen> vanished;
    vanished.swap(m_vanished);
    return vanished;
}

int CDeviceWatch::MsToNextCheck() const
{
    if (m_nInotify < 0)
        return static_cast<int>(RESCAN_INTERVAL.count());
    Clock::time_point tpNext = m_tpNextRescan;
    for (const auto& [strName, name] : m_names)
        tpNext = std::min(tpNext, NextDue(name));
    const auto remaining = tpNext - Clock::now();
    if (remaining <= Clock::duration::zero())
        return 0;
    // Rounded up: waking a fraction early would only find nothing due and sleep again for 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<long long>(ms, RESCAN_INTERVAL.count()));
}
