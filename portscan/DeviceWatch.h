// Serial devices appearing and vanishing under a glob(3) pattern (the USB
// adapters' /dev/serial/by-id names), for the station that flashes each board
// plugged in.
//
// inotify tells when something changed in the pattern's directory; the
// pattern is then read again (glob, realpath, stat), and also at least once
// a second on its own, because inotify can overflow and directories come
// and go: /dev/serial disappears with the last USB adapter. While the
// pattern's directory is missing, its nearest existing parent is watched, and
// the watches follow as directories are made and removed.
//
// A name counts as a board once it has existed for the settle time, resolving
// to the same serial line all along (a tty, TtyDrivers.h: a regular file, a
// directory, a dangling link, /dev/null under the pattern is no board); one
// that appears and vanishes within it is never reported. A board is one
// board: a reported name that vanishes while its device stays (udev makes its
// links anew on a change) and comes back to the same device within the
// settle time was plugged in all along, and nothing is reported; one that
// stays away for the settle time, or whose device goes with it, is Vanished.
// A name whose link now points at another device is Vanished at once and,
// once settled again, Appeared.
//
// Threads: one object belongs to one thread; nothing here blocks. The caller
// waits in poll() on Fd() for at most MsToNextCheck() and then calls Poll();
// after each Poll it takes Vanished() first, then Appeared().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "TtyDrivers.h"

struct SDeviceSeen {
    std::string strName;    // the path the glob matched (e.g. /dev/serial/by-id/usb-FTDI_..-if00-port0)
    std::string strDevice;  // what it resolves to (realpath), e.g. /dev/ttyUSB3
};

class CDeviceWatch {
public:
    static constexpr auto RESCAN_INTERVAL = std::chrono::milliseconds(1000);

    // strGlob: a glob(3) pattern, default "/dev/serial/by-id/*". nSettleMs: how long a name must exist,
    // resolving to the same device, before it counts as a board (default 1000).
    CDeviceWatch(std::string strGlob = "/dev/serial/by-id/*", int nSettleMs = 1000);
    virtual ~CDeviceWatch();

    CDeviceWatch(const CDeviceWatch&) = delete;
    CDeviceWatch& operator=(const CDeviceWatch&) = delete;

    // inotify on the glob's directory, or its nearest existing parent, and
    // the first reading of the pattern (the names present now settle from
    // here on). False with strError naming the cause.
    bool Start(std::string& strError);
    int Fd() const { return m_nInotify; }  // for poll(): readable when something in the watched tree changed

    // What changed since the last call of each, in the order of the names.
    std::vector<SDeviceSeen> Appeared();  // names that have now existed for the settle time, resolving the same
    std::vector<SDeviceSeen> Vanished();  // names reported by Appeared() that are gone (or resolve elsewhere)
    // Reads what inotify has and reads the pattern again when something
    // changed, a name's settle time is up, or a second has passed. Call when
    // Fd() is readable, and at the latest after MsToNextCheck().
    void Poll();
    // How long poll() may sleep at most: until the next name settles or the
    // next periodic reading, never more than RESCAN_INTERVAL.
    int MsToNextCheck() const;

private:
    using Clock = std::chrono::steady_clock;

    struct SName {
        std::string strDevice;
        dev_t device = 0;
        Clock::time_point tpSince;  // seen resolving to this device since
        bool bReported = false;
        bool bMissing = false;        // reported, and not seen since tpMissing
        Clock::time_point tpMissing;
    };

    bool ReadEvents();  // true when something changed
    void Rearm(bool bAfresh, std::string* pstrError);
    void Rescan(Clock::time_point tpNow);
    void Drop(std::map<std::string, SName>::iterator it);
    Clock::time_point NextDue(const SName& name) const;  // when its settle time or its absence ends

    std::string m_strGlob;
    std::chrono::milliseconds m_settle;
    int m_nInotify = -1;
    std::map<int, std::string> m_watches;  // watch descriptor: the directory
    std::map<std::string, SName> m_names;
    std::vector<SDeviceSeen> m_appeared;
    std::vector<SDeviceSeen> m_vanished;
    Clock::time_point m_tpNextRescan;
    CTtyDrivers m_ttys;
};
