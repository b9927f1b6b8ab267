/*
 * Works out why the permission check on a serial device refuses the user, and words what to do
 * about it. ReadPortAccess takes owner, group and mode from stat, turns the numbers into names
 * through the two entry classes, and asks two separate questions about the group: does this
 * process have it, and does the database list the user in it. PortAccessAdvice picks its text from
 * those answers, so a stale session is told apart from a missing membership. The overload for a
 * device path runs both steps.
 */
#include "PortAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The reentrant lookups, so that a scan on one thread and a lookup on another
// do not share the libc's static entry.
class CUserEntry {
public:
    virtual ~CUserEntry() = default;

    bool Find(uid_t uid)
    {
        // The strings of m_entry point into m_buffer, so they last only until the next Find or the
        // end of this object.
        m_buffer.resize(16384);
        passwd* pFound = nullptr;
        // A user that does not exist is no error here: the call returns 0 and leaves pFound null,
        // so both are tested.
        return getpwuid_r(uid, &m_entry, m_buffer.data(), m_buffer.size(), &pFound) == 0 && pFound;
    }
    const passwd& Entry() const { return m_entry; }

private:
    passwd m_entry {};
    std::vector<char> m_buffer;
};

class CGroupEntry {
public:
    virtual ~CGroupEntry() = default;

    bool Find(gid_t gid)
    {
        m_buffer.resize(65536);  // a group's member list can be long
        group* pFound = nullptr;
        return getgrgid_r(gid, &m_entry, m_buffer.data(), m_buffer.size(), &pFound) == 0 && pFound;
    }
    const group& Entry() const { return m_entry; }

private:
    group m_entry {};
    std::vector<char> m_buffer;
};

bool ProcessHasGroup(gid_t gid)
{
    // POSIX leaves open whether getgroups includes the effective group, so it is compared first.
    if (getegid() == gid)
        return true;
    const int nGroups = getgroups(0, nullptr);
    if (nGroups <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(nGroups));
    const int nGot = getgroups(nGroups, groups.data());
    return nGot > 0 && std::find(groups.begin(), groups.begin() + nGot, gid) != groups.begin() + nGot;
}

// What the group database says, which is what the next login gets.
bool UserListedInGroup(const CGroupEntry* pGroup, gid_t gid)
{
    CUserEntry user;
    if (!user.Find(getuid()))
        return false;
    // The user's primary group stands in the passwd entry and is often absent from the group's
    // member list.
    if (user.Entry().pw_gid == gid)
        return true;
    if (!pGroup)
        return false;
    for (char** ppMember = pGroup->Entry().gr_mem; ppMember && *ppMember; ++ppMember) {
        if (std::strcmp(*ppMember, user.Entry().pw_name) == 0)
            return true;
    }
    return false;
}

std::string ModeText(mode_t nMode)
{
    char szMode[8];
    std::snprintf(szMode, sizeof szMode, "%04o", static_cast<unsigned>(nMode & 07777));
    return szMode;
}

}  // namespace

bool ReadPortAccess(const std::string& strDevice, SPortAccessFacts& facts, std::string& strError)
{
    struct stat st {};
    if (stat(strDevice.c_str(), &st) != 0) {
        strError = std::strerror(errno);
        return false;
    }
    facts = SPortAccessFacts();
    facts.strDevice = strDevice;
    facts.nMode = st.st_mode & 07777;
    // Both bits are needed: mode 0660 passes, 0640 does not, since the group could only read.
    facts.bGroupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    CUserEntry owner;
    // An owner without a database entry is shown by number, such as 1001.
    facts.strOwner = owner.Find(st.st_uid) ? owner.Entry().pw_name : std::to_string(st.st_uid);
    CGroupEntry group;
    const bool bGroupKnown = group.Find(st.st_gid);
    facts.strGroup = bGroupKnown ? group.Entry().gr_name : std::to_string(st.st_gid);
    facts.bListedInGroup = UserListedInGroup(bGroupKnown ? &group : nullptr, st.st_gid);
    facts.bInGroupNow = ProcessHasGroup(st.st_gid);
    return true;
}

std::string PortAccessAdvice(const SPortAccessFacts& facts)
{
    const std::string& strGroup = facts.strGroup;
    const std::string strMode = " (mode " + ModeText(facts.nMode) + ")";
    if (!facts.bGroupMayOpen) {
        return "Only its owner " + facts.strOwner + " may open " + facts.strDevice + strMode +
               ". A udev rule can give it to the group dialout: GROUP=\"dialout\", MODE=\"0660\".";
    }
    // Must come before the bListedInGroup test: a user who is listed and already has the group
    // would otherwise be told to log in again for nothing.
    if (facts.bInGroupNow) {
        return "The device " + facts.strDevice + " belongs to the group " + strGroup + strMode +
               ", which this program has; an access list or a security module refuses it.";
    }
    if (facts.bListedInGroup) {
        return "You are in the group " + strGroup + ", which may open " + facts.strDevice +
               ", but this session started before you joined it: log out and in again (or run 'newgrp " +
               strGroup + "').";
    }
    return "The device " + facts.strDevice + " belongs to the group " + strGroup + ". Join it with 'sudo usermod -aG " +
           strGroup + " $USER', then log out and in again.";
}

std::string PortAccessAdvice(const std::string& strDevice)
{
    SPortAccessFacts facts;
    std::string strError;
    if (!ReadPortAccess(strDevice, facts, strError))
        return "The device " + strDevice + " cannot be looked at (" + strError + ").";
    return PortAccessAdvice(facts);
}
