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
// A vanished device ends the listener; IsVanished tells so from then until Stop.
// Stop makes messages still queued drop when they come up, wakes the listener
// and joins it. The descriptor must stay open until Stop has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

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

    // Returns 0 or an errno value; on failure nothing is left running.
    long Start(int nFd, CWindow* pOwner, unsigned nMessage, LPARAM lUser, std::uint32_t nMask,
               CSerialRxCount& rxCount);
    void SetEventMask(std::uint32_t nMask);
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
