// The station's watch on Windows: a short poll of the port list (CPortScan:
// SetupAPI, SERIALCOMM, the DOS device names) every POLL_INTERVAL; Windows'
// device notifications would need a window and its message loop. The pattern
// is matched against the COM names, any case, with * and ?; the Linux default
// (/dev/serial/by-id/*, where only USB adapters have names) stands for every
// USB serial port. A COM name is its device, so a name that goes is gone;
// within the settle time it may come back as the same board.
#include "DeviceWatch.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "PortScan.h"

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(250);
constexpr const char LINUX_DEFAULT[] = "/dev/serial/by-id/*";

bool Matches(const char* pszPattern, const char* pszName)
{
    for (; *pszPattern != '\0'; ++pszPattern, ++pszName) {
        if (*pszPattern == '*') {
            for (const char* pszRest = pszName;; ++pszRest) {
                if (Matches(pszPattern + 1, pszRest))
                    return true;
                if (*pszRest == '\0')
                    return false;
            }
        }
        if (*pszName == '\0')
            return false;
        if (*pszPattern != '?' && std::toupper(static_cast<unsigned char>(*pszPattern)) !=
                                      std::toupper(static_cast<unsigned char>(*pszName)))
            return false;
    }
    return *pszName == '\0';
}

}  // namespace

CDeviceWatch::CDeviceWatch(std::string strGlob, int nSettleMs)
    : m_strGlob(std::move(strGlob)), m_settle(std::max(nSettleMs, 0))
{
}

CDeviceWatch::~CDeviceWatch() = default;

bool CDeviceWatch::Start(std::string& strError)
{
    if (m_strGlob.empty()) {
        strError = "the pattern '' names no ports";
        return false;
    }
    strError.clear();
    Rescan(Clock::now());
    return true;
}

void CDeviceWatch::Poll()
{
    const Clock::time_point tpNow = Clock::now();
    bool bDue = tpNow >= m_tpNextRescan;
    for (const auto& [strName, name] : m_names)
        bDue = bDue || tpNow >= NextDue(name);
    if (bDue)
        Rescan(tpNow);
}

void CDeviceWatch::Rescan(Clock::time_point tpNow)
{
    m_tpNextRescan = tpNow + POLL_INTERVAL;
    const bool bUsbOnly = m_strGlob == LINUX_DEFAULT;
    std::set<std::string> present;
    for (const SPortInfo& port : CPortScan().Scan()) {
        if (bUsbOnly ? !port.bUsb : !Matches(m_strGlob.c_str(), port.strName.c_str()))
            continue;
        present.insert(port.strName);
        auto it = m_names.find(port.strName);
        if (it == m_names.end()) {
            SName seen;
            seen.strDevice = port.strDevice;
            seen.tpSince = tpNow;
            it = m_names.emplace(port.strName, seen).first;
        }
        it->second.bMissing = false;
        if (!it->second.bReported && tpNow >= it->second.tpSince + m_settle) {
            it->second.bReported = true;
            m_appeared.push_back(SDeviceSeen{port.strName, it->second.strDevice});
        }
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        SName& name = it->second;
        if (present.count(it->first) != 0) {
            ++it;
        } else if (!name.bReported) {
            Drop(it++);
        } else if (!name.bMissing) {
            // Pulled out only if it stays away for the settle time.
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
    Clock::time_point tpNext = m_tpNextRescan;
    for (const auto& [strName, name] : m_names)
        tpNext = std::min(tpNext, NextDue(name));
    const auto remaining = tpNext - Clock::now();
    if (remaining <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<long long>(ms, POLL_INTERVAL.count()));
}
