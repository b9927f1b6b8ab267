// The listener thread of one open serial device: waits for input and posts the
// serial event message to the owner window.
//
// Start and Stop run on the thread that opens and closes the device (the GUI
// thread); SetEventMask on the same. The listener itself only waits, looks at
// the input queue and the driver's error counts, and posts. It waits without a
// time-out on an edge-triggered epoll of the device and a wake-up eventfd; the
// wake-up comes from Stop, from SetEventMask and from the `delivered` callback
// of the posted message, which runs on the GUI thread after the handler.
//
// Until a posted message has been handled the listener posts nothing more.
// Afterwards it posts again for input that arrived since that message, and for
// input still waiting when the handler read some but not all: a handler that
// reads a bounded amount per message is called again for the rest, so no
// input sits unread while the GUI thread is idle. A handler that read nothing
// does not bring it back for input it left unread, so the listener never
// spins on it. It tells arrived input from input still unread by the bytes
// waiting (FIONREAD) and the bytes that Read took meanwhile (CSerialRxCount).
//
// Direct reading (the flag given to Start, read at every wake-up): while it
// is set the listener posts nothing and calls the wake hook instead, on its
// own thread, at every arrival (no look at the queue: the edge tells it), and
// when it is woken while input waits, so that the hook's owner reads the
// input on a thread of its own choosing without the GUI thread in between. Nudge after clearing the flag: what is left unread is
// posted then as usual (Read's count tells that some was taken), and after
// setting it, so that input already waiting is reported to the hook.
//
// A vanished device ends the listener, after the wake hook has been called
// (input false); IsVanished tells so from then until Stop.
// Stop makes messages still queued drop when they come up, wakes the listener
// and joins it. The descriptor must stay open until Stop has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SerialWnd.h"
#include "Window.h"

// The bytes that Read has taken from the device, counted under the lock that
// Read holds around its read, so the listener sees both at one moment.
struct CSerialRxCount {
    std::mutex m_mutex;
    std::uint64_t m_nBytes = 0;
};

class CSerialListener {
public:
    CSerialListener() = default;
    virtual ~CSerialListener();  // stops

    CSerialListener(const CSerialListener&) = delete;
    CSerialListener& operator=(const CSerialListener&) = delete;

    // Returns 0 or an errno value; on failure nothing is left running. The
    // direct flag and the rx count must outlive the listener; the hook may be empty.
    long Start(int nFd, CWindow* pOwner, unsigned nMessage, LPARAM lUser, std::uint32_t nMask,
               CSerialRxCount& rxCount, const std::atomic<bool>& bDirect, SerialWakeHook hook);
    void SetEventMask(std::uint32_t nMask);
    // Wakes the listener to look again (after the direct flag changed).
    void Nudge();
    void Stop();
    // The device has vanished (a pulled adapter, a closed pty master); any thread.
    bool IsVanished() const;

private:
    struct CShared;
    class CRun;

    std::shared_ptr<CShared> m_pShared;
    std::thread m_thread;
    std::atomic<bool> m_bVanished{false};
};
