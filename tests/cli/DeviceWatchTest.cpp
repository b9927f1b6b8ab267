// The device watch against a directory of the test's making: symlinks to the
// slaves of real pseudo-terminals stand for the USB adapters' by-id names.
// The watch is polled as a station would poll it (poll() on its descriptor
// for at most MsToNextCheck), with a bound of seconds for what must happen,
// so a loaded machine makes it slower, never wrong.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "DeviceWatch.h"
#include "PtyPair.h"
#include "TtyDrivers.h"

using namespace std::chrono_literals;

namespace {

constexpr int SETTLE_MS = 200;
constexpr auto BOUND = 5s;  // for what must happen
// Long enough for a settle time and a periodic rescan to pass: what has not
// happened by then is not going to.
constexpr auto QUIET = std::chrono::milliseconds(SETTLE_MS) + CDeviceWatch::RESCAN_INTERVAL + 200ms;

std::string RealPath(const std::string& strPath)
{
    char szReal[PATH_MAX];
    return realpath(strPath.c_str(), szReal) ? szReal : "";
}

class DeviceWatchTest : public ::testing::Test {
protected:
    void StartWatch(const std::string& strGlob)
    {
        m_pWatch = std::make_unique<CDeviceWatch>(strGlob, SETTLE_MS);
        std::string strError;
        ASSERT_TRUE(m_pWatch->Start(strError)) << strError;
    }

    // Polls until done() holds (true) or the time is up (false); every change
    // goes into m_log as "+NAME DEVICE" or "-NAME DEVICE", NAME without the directory.
    bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
    {
        const auto tpEnd = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
            if (remaining <= 0ms)
                return false;
            const int nMs = m_pWatch->MsToNextCheck();
            EXPECT_GE(nMs, 0);
            EXPECT_LE(nMs, 1000);
            pollfd pfd{m_pWatch->Fd(), POLLIN, 0};
            poll(&pfd, 1, std::min(nMs, static_cast<int>(remaining.count()) + 1));
            m_pWatch->Poll();
            ++m_nWakeups;
            for (const SDeviceSeen& seen : m_pWatch->Vanished())
                m_log.push_back("-" + Short(seen.strName) + " " + seen.strDevice);
            for (const SDeviceSeen& seen : m_pWatch->Appeared())
                m_log.push_back("+" + Short(seen.strName) + " " + seen.strDevice);
        }
        return true;
    }
    bool PollUntilLogHas(std::size_t nEntries) { return PollUntil([&] { return m_log.size() >= nEntries; }, BOUND); }
    // Polls for QUIET, in which nothing more may be reported.
    void PollQuietly() { PollUntil([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(QUIET)); }

    std::string Short(const std::string& strName) const
    {
        return strName.compare(0, m_strDir.size(), m_strDir) == 0 ? strName.substr(m_strDir.size()) : strName;
    }
    std::string ByIdDir()
    {
        const std::string strDir = m_dir.Path("by-id");
        mkdir(strDir.c_str(), 0755);
        m_strDir = strDir + "/";
        return strDir;
    }
    static void Link(const std::string& strTarget, const std::string& strLink)
    {
        ASSERT_EQ(symlink(strTarget.c_str(), strLink.c_str()), 0) << strLink;
    }

    CTempDir m_dir;
    std::string m_strDir;
    std::unique_ptr<CDeviceWatch> m_pWatch;
    std::vector<std::string> m_log;
    int m_nWakeups = 0;
};

TEST_F(DeviceWatchTest, ASettledLinkIsReportedOnceNotBeforeItsSettleTimeAndWithoutBusyPolling)
{
    const CPtyPair pty;
    const std::string strDir = ByIdDir();
    StartWatch(strDir + "/*");
    const auto tpLinked = std::chrono::steady_clock::now();
    Link(pty.SlavePath(), strDir + "/usb-board-1");
    m_pWatch->Poll();
    EXPECT_LE(m_pWatch->MsToNextCheck(), SETTLE_MS) << "the settle time must end the sleep";

    ASSERT_TRUE(PollUntilLogHas(1));
    EXPECT_GE(std::chrono::steady_clock::now() - tpLinked, std::chrono::milliseconds(SETTLE_MS));
    m_nWakeups = 0;
    PollQuietly();
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board-1 " + RealPath(pty.SlavePath())}));
    // Nothing pending: the watch sleeps until its next rescan, a few wake-ups in all.
    EXPECT_LE(m_nWakeups, 10);
}

TEST_F(DeviceWatchTest, NamesThatVanishWithinTheSettleTimeAreNeverReported)
{
    const CPtyPair stable;
    const CPtyPair other;
    const std::string strDir = ByIdDir();
    StartWatch(strDir + "/*");
    // Seen, then removed before it settled.
    Link(other.SlavePath(), strDir + "/usb-flap");
    m_pWatch->Poll();
    ASSERT_EQ(unlink((strDir + "/usb-flap").c_str()), 0);
    // Seen, then its device went away (the link stays, pointing nowhere).
    const std::string strHop = m_dir.Path("hop");
    Link(other.SlavePath(), strHop);
    Link(strHop, strDir + "/usb-gone");
    m_pWatch->Poll();
    ASSERT_EQ(unlink(strHop.c_str()), 0);
    // And one that stays, to show the watch was working all along.
    Link(stable.SlavePath(), strDir + "/usb-stable");

    ASSERT_TRUE(PollUntilLogHas(1));
    PollQuietly();
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-stable " + RealPath(stable.SlavePath())}));
}

TEST_F(DeviceWatchTest, UnplugAndReplugIsVanishedThenAppearedAgain)
{
    const CPtyPair pty;
    const std::string strDir = ByIdDir();
    const std::string strLink = strDir + "/usb-board-1";
    StartWatch(strDir + "/*");
    Link(pty.SlavePath(), strLink);
    ASSERT_TRUE(PollUntilLogHas(1));
    ASSERT_EQ(unlink(strLink.c_str()), 0);
    ASSERT_TRUE(PollUntilLogHas(2));
    Link(pty.SlavePath(), strLink);
    ASSERT_TRUE(PollUntilLogHas(3));
    PollQuietly();
    const std::string strDevice = RealPath(pty.SlavePath());
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board-1 " + strDevice, "-usb-board-1 " + strDevice,
                                               "+usb-board-1 " + strDevice}));
}

TEST_F(DeviceWatchTest, ALinkPointedAtAnotherDeviceIsVanishedAndAppeared)
{
    const CPtyPair first;
    const CPtyPair second;
    const std::string strDir = ByIdDir();
    const std::string strLink = strDir + "/usb-board-1";
    StartWatch(strDir + "/*");
    Link(first.SlavePath(), strLink);
    ASSERT_TRUE(PollUntilLogHas(1));
    // Replaced in one step, as udev does: the name never stops existing.
    Link(second.SlavePath(), m_dir.Path("new-link"));
    ASSERT_EQ(rename(m_dir.Path("new-link").c_str(), strLink.c_str()), 0);
    ASSERT_TRUE(PollUntilLogHas(3));
    PollQuietly();
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board-1 " + RealPath(first.SlavePath()),
                                               "-usb-board-1 " + RealPath(first.SlavePath()),
                                               "+usb-board-1 " + RealPath(second.SlavePath())}));
}

TEST_F(DeviceWatchTest, ADirectoryThatComesAndGoesIsFollowed)
{
    const CPtyPair pty;
    // As /dev/serial, which exists only while a USB serial adapter is plugged in.
    const std::string strSerial = m_dir.Path("serial");
    const std::string strById = strSerial + "/by-id";
    m_strDir = strById + "/";
    StartWatch(strById + "/*");
    for (int nRound = 1; nRound <= 2; ++nRound) {
        ASSERT_EQ(mkdir(strSerial.c_str(), 0755), 0);
        m_pWatch->Poll();
        ASSERT_EQ(mkdir(strById.c_str(), 0755), 0);
        m_pWatch->Poll();
        Link(pty.SlavePath(), strById + "/usb-board-1");
        ASSERT_TRUE(PollUntilLogHas(2 * nRound - 1)) << "round " << nRound;
        ASSERT_EQ(unlink((strById + "/usb-board-1").c_str()), 0);
        ASSERT_EQ(rmdir(strById.c_str()), 0);
        ASSERT_EQ(rmdir(strSerial.c_str()), 0);
        ASSERT_TRUE(PollUntilLogHas(2 * nRound)) << "round " << nRound;
    }
    const std::string strDevice = RealPath(pty.SlavePath());
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board-1 " + strDevice, "-usb-board-1 " + strDevice,
                                               "+usb-board-1 " + strDevice, "-usb-board-1 " + strDevice}));
}

TEST_F(DeviceWatchTest, OnlySerialLinesAreBoards)
{
    const CPtyPair pty;
    const std::string strDir = ByIdDir();
    StartWatch(strDir + "/*");
    m_dir.Write("by-id/usb-a-regular-file", "not a device");
    Link(m_dir.Write("plain.txt", "text"), strDir + "/usb-link-to-a-file");
    ASSERT_EQ(mkdir((strDir + "/usb-a-directory").c_str(), 0755), 0);
    Link(m_dir.Path("nowhere"), strDir + "/usb-dangling");
    // Character devices, but no serial lines: no board is plugged in there.
    Link("/dev/null", strDir + "/usb-null");
    Link("/dev/zero", strDir + "/usb-zero");
    Link("/dev/tty", strDir + "/usb-controlling-terminal");
    Link(pty.SlavePath(), strDir + "/usb-board");
    ASSERT_TRUE(PollUntilLogHas(1));
    PollQuietly();
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board " + RealPath(pty.SlavePath())}));
}

// udev makes a device's links anew on a change: a link that goes for a
// moment while its device stays was plugged in all along.
TEST_F(DeviceWatchTest, ALinkThatFlickersWhileItsDeviceStaysIsTheSameBoard)
{
    const CPtyPair pty;
    const std::string strDir = ByIdDir();
    const std::string strLink = strDir + "/usb-board-1";
    StartWatch(strDir + "/*");
    Link(pty.SlavePath(), strLink);
    ASSERT_TRUE(PollUntilLogHas(1));
    for (int nRound = 0; nRound < 3; ++nRound) {
        ASSERT_EQ(unlink(strLink.c_str()), 0);
        // Seen missing by a reading, back well within the settle time.
        m_pWatch->Poll();
        PollUntil([] { return false; }, std::chrono::milliseconds(SETTLE_MS / 4));
        Link(pty.SlavePath(), strLink);
        m_pWatch->Poll();
        PollUntil([] { return false; }, std::chrono::milliseconds(SETTLE_MS / 2));
    }
    PollQuietly();
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board-1 " + RealPath(pty.SlavePath())}));
}

// A link away for longer than the settle time is pulled out, but not before;
// one whose device goes with it is pulled out at once.
TEST_F(DeviceWatchTest, ALinkAwayForTheSettleTimeOrWithItsDeviceIsVanished)
{
    constexpr auto LONG_SETTLE = std::chrono::milliseconds(1500);
    auto pStays = std::make_unique<CPtyPair>();
    auto pGoes = std::make_unique<CPtyPair>();
    const std::string strDir = ByIdDir();
    m_pWatch = std::make_unique<CDeviceWatch>(strDir + "/*", static_cast<int>(LONG_SETTLE.count()));
    std::string strError;
    ASSERT_TRUE(m_pWatch->Start(strError)) << strError;
    Link(pStays->SlavePath(), strDir + "/usb-link-goes");
    Link(pGoes->SlavePath(), strDir + "/usb-device-goes");
    ASSERT_TRUE(PollUntil([&] { return m_log.size() >= 2; }, BOUND + LONG_SETTLE));
    const std::string strGoesDevice = RealPath(pGoes->SlavePath());

    const auto tpGone = std::chrono::steady_clock::now();
    ASSERT_EQ(unlink((strDir + "/usb-link-goes").c_str()), 0);
    ASSERT_EQ(unlink((strDir + "/usb-device-goes").c_str()), 0);
    pGoes.reset();  // the pseudo-terminal's slave goes with its pair
    // Unless a pseudo-terminal made meanwhile (by a test beside this one) takes its number.
    bool bNumberTaken = false;
    ASSERT_TRUE(PollUntil(
        [&] {
            bNumberTaken = bNumberTaken || RealPath(strGoesDevice) == strGoesDevice;
            return m_log.size() >= 3;
        },
        BOUND));
    EXPECT_EQ(m_log[2], "-usb-device-goes " + strGoesDevice);
    if (!bNumberTaken)
        EXPECT_LT(std::chrono::steady_clock::now() - tpGone, LONG_SETTLE);
    ASSERT_TRUE(PollUntil([&] { return m_log.size() >= 4; }, BOUND + LONG_SETTLE));
    EXPECT_EQ(m_log[3], "-usb-link-goes " + RealPath(pStays->SlavePath()));
    EXPECT_GE(std::chrono::steady_clock::now() - tpGone, LONG_SETTLE);
}

TEST(TtyDriversTest, ASerialLineIsATtyOfABoardsKind)
{
    CTtyDrivers drivers;
    drivers.Parse("/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                  "/dev/console         /dev/console    5       1 system:console\n"
                  "/dev/ptmx            /dev/ptmx       5       2 system\n"
                  "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                  "acm                  /dev/ttyACM   166 0-255 serial\n"
                  "serial_8250          /dev/ttyS       4      64-111 serial\n"
                  "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
                  "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
                  "unknown              /dev/tty        4 1-63 console\n"
                  "a broken line\n");
    const struct {
        unsigned nMajor, nMinor;
        bool bSerial;
    } CASES[] = {
        {188, 0, true},  {188, 511, true},  {188, 512, false}, {166, 3, true},   {4, 64, true},
        {136, 7, true},  {128, 7, false},   {5, 0, false},     {5, 1, false},    {5, 2, false},
        {4, 1, false},   {1, 3, false},     {1, 5, false},     {8, 0, false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(drivers.IsSerialLine(makedev(c.nMajor, c.nMinor)), c.bSerial) << c.nMajor << ":" << c.nMinor;
    // Without the kernel's list every character device may be one.
    CTtyDrivers unknown;
    EXPECT_FALSE(unknown.Read("/nonexistent/tty/drivers"));
    EXPECT_TRUE(unknown.IsSerialLine(makedev(1, 3)));
}

TEST_F(DeviceWatchTest, AChangeInotifyDoesNotSeeIsFoundByTheRescan)
{
    const CPtyPair pty;
    const std::string strDir = ByIdDir();
    // The link is there from the start, pointing at nothing yet; what makes it a
    // device happens outside the watched directory, so no event tells of it.
    const std::string strHop = m_dir.Path("hop");
    Link(strHop, strDir + "/usb-board");
    StartWatch(strDir + "/*");
    Link(pty.SlavePath(), strHop);
    ASSERT_TRUE(PollUntilLogHas(1));
    EXPECT_EQ(m_log, (std::vector<std::string>{"+usb-board " + RealPath(pty.SlavePath())}));
}

TEST_F(DeviceWatchTest, APatternThatNamesNoFilesIsRefused)
{
    for (const char* szGlob : {"", "/dev/serial/by-id/"}) {
        CDeviceWatch watch(szGlob, SETTLE_MS);
        std::string strError;
        EXPECT_FALSE(watch.Start(strError)) << szGlob;
        EXPECT_FALSE(strError.empty());
    }
}

}  // namespace
