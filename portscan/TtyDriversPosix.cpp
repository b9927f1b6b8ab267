/*
 * Turns the text of the driver list into ranges of major and minor numbers, each marked as a
 * board's line or not, and answers questions about a device number by looking it up there. Read
 * fetches the text and hands it to Parse, which replaces the former ranges; both queries go
 * through RangeOf. While no range is known, both answer true.
 */
#include "TtyDrivers.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

// The test on system is for a prefix, because the list writes such types as system:/dev/tty;
// pty:slave passes and counts as a line.
bool IsBoardLineType(const std::string& strType)
{
    return strType.rfind("system", 0) != 0 && strType != "console" && strType != "pty:master";
}

}  // namespace

bool CTtyDrivers::Read(const std::string& strPath)
{
    std::ifstream in(strPath);
    if (!in) {
        m_bKnown = false;
        m_ranges.clear();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    return true;
}

void CTtyDrivers::Parse(const std::string& strText)
{
    m_ranges.clear();
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) {
        // Read from the end: the type, the minors ("64" or "0-1048575"), the major.
        std::istringstream fields(strLine);
        std::vector<std::string> tokens;
        for (std::string strToken; fields >> strToken;)
            tokens.push_back(strToken);
        if (tokens.size() < 4)
            continue;
        const std::string& strType = tokens[tokens.size() - 1];
        const std::string& strMinors = tokens[tokens.size() - 2];
        const std::string& strMajor = tokens[tokens.size() - 3];
        SRange range{};
        char cDash = 0;
        std::istringstream majorText(strMajor), minors(strMinors);
        if (!(majorText >> range.nMajor) || !(minors >> range.nMinorFirst))
            continue;
        range.nMinorLast = range.nMinorFirst;
        // For 64-111 the first read stops at the dash and this one takes 111; for a lone 64 no
        // dash follows and the range stays 64 to 64.
        if (minors >> cDash && (cDash != '-' || !(minors >> range.nMinorLast)))
            continue;
        range.bBoardLine = IsBoardLineType(strType);
        m_ranges.push_back(range);
    }
    m_bKnown = !m_ranges.empty();
}

// The pointer leads into m_ranges and holds only until the next Parse or Read.
const CTtyDrivers::SRange* CTtyDrivers::RangeOf(dev_t rdev) const
{
    const unsigned nMajor = major(rdev);
    const unsigned nMinor = minor(rdev);
    // The first range that holds it decides: /dev/tty (5, 0) is listed before any wider range of major 5.
    for (const SRange& range : m_ranges) {
        if (range.nMajor == nMajor && nMinor >= range.nMinorFirst && nMinor <= range.nMinorLast)
            return &range;
    }
    return nullptr;
}

bool CTtyDrivers::IsTerminal(dev_t rdev) const
{
    return !m_bKnown || RangeOf(rdev) != nullptr;
}

bool CTtyDrivers::IsSerialLine(dev_t rdev) const
{
    if (!m_bKnown)
        return true;
    const SRange* pRange = RangeOf(rdev);
    return pRange && pRange->bBoardLine;
}
