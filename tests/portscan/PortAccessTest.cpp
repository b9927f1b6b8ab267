/*
 * Checks the advice a user gets when a serial device refuses to open, and the reading of the facts
 * behind it. The first test hands made-up facts to PortAccessAdvice and compares whole texts, so
 * it needs no adapter and no group membership. The second reads a real temporary file with
 * ReadPortAccess and compares the result with stat, then gives a path that does not exist to both
 * the reader and the advice.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PortAccess.h"

TEST(PortAccessTest, AdviceFitsWhoMayOpenTheDevice)
{
    struct SCase {
        const char* szCase;
        // Filled by position: the flags after the mode say whether the group may open the device,
        // whether this process has the group, and whether the user has joined it. Strings left out
        // at the end of a row take their defaults.
        SPortAccessFacts facts;
        std::string strAdvice;
    };
    // The ids decide how the rule finds the device: with 0403 and 6001 it matches the adapter by
    // ATTRS, without them it matches the node by KERNEL, as for ttyACM0.
    const SCase cases[] = {
        {"not in the group: join it, or a rule for the adapter",
         {"/dev/ttyUSB0", "root", "dialout", 0660, true, false, false, "ttyUSB0", "0403", "6001"},
         "The device /dev/ttyUSB0 belongs to the group dialout. Join it with 'sudo usermod -aG dialout $USER', "
         "then log out and in again; or, for the user at this machine's desk, write "
         "/etc/udev/rules.d/60-quorvane.rules with the line SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", "
         "ATTRS{idProduct}==\"6001\", TAG+=\"uaccess\", then plug the adapter in again or run "
         "'sudo udevadm trigger'."},
        {"joined, but this session predates it",
         {"/dev/ttyUSB0", "root", "dialout", 0660, true, false, true},
         "You are in the group dialout, which may open /dev/ttyUSB0, but this session started before you joined "
         "it: log out and in again (or run 'newgrp dialout')."},
        {"another group, as a udev rule may set; a link matched by its device's name",
         {"/dev/serial/by-id/usb-x-if00", "root", "plugdev", 0660, true, false, false, "ttyACM0"},
         "The device /dev/serial/by-id/usb-x-if00 belongs to the group plugdev. Join it with 'sudo usermod -aG "
         "plugdev $USER', then log out and in again; or, for the user at this machine's desk, write "
         "/etc/udev/rules.d/60-quorvane.rules with the line SUBSYSTEM==\"tty\", KERNEL==\"ttyACM0\", "
         "TAG+=\"uaccess\", then plug the adapter in again or run 'sudo udevadm trigger'."},
        {"group may not write: joining would not help",
         {"/dev/ttyS0", "root", "root", 0600, false, false, false},
         "Only its owner root may open /dev/ttyS0 (mode 0600). A udev rule can give it to the group dialout: write "
         "/etc/udev/rules.d/60-quorvane.rules with the line SUBSYSTEM==\"tty\", KERNEL==\"ttyS0\", "
         "GROUP=\"dialout\", MODE=\"0660\", then plug the adapter in again or run 'sudo udevadm trigger'."},
        {"in the group already: something else refuses",
         {"/dev/ttyUSB1", "root", "dialout", 0660, true, true, true},
         "The device /dev/ttyUSB1 belongs to the group dialout (mode 0660), which this program has; an access list "
         "or a security module refuses it."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(PortAccessAdvice(c.facts), c.strAdvice);
    }
}

TEST(PortAccessTest, ReadsOwnerGroupAndModeOfTheDevice)
{
    char szPath[] = "/tmp/qv_access_XXXXXX";
    const int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp creates the file with mode 0600; 0640 lets the group read but not write, which must
    // not count as being able to open a port.
    ASSERT_EQ(chmod(szPath, 0640), 0);

    SPortAccessFacts facts;
    std::string strError;
    ASSERT_TRUE(ReadPortAccess(szPath, facts, strError)) << strError;
    struct stat st {};
    ASSERT_EQ(stat(szPath, &st), 0);
    const group* pGroup = getgrgid(st.st_gid);
    // A group id without a name in the group database is expected as its number.
    EXPECT_EQ(facts.strGroup, pGroup ? std::string(pGroup->gr_name) : std::to_string(st.st_gid));
    EXPECT_EQ(facts.nMode, 0640u);
    EXPECT_FALSE(facts.bGroupMayOpen);  // read only
    EXPECT_TRUE(facts.bInGroupNow);     // a new file takes this process's group
    unlink(szPath);

    EXPECT_FALSE(ReadPortAccess("/nonexistent/ttyUSB9", facts, strError));
    EXPECT_EQ(PortAccessAdvice("/nonexistent/ttyUSB9"),
              "The device /nonexistent/ttyUSB9 cannot be looked at (No such file or directory).");
}
