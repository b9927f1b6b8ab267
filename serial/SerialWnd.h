// A serial port that reports its events to a window, over POSIX termios.
//
// Threads and blocking:
//   - Open, the Set... calls, Read and Close are made on the GUI thread; the
//     writes may come from the GUI thread and the state machine's thread at the
//     same time. Every call returns 0 or an error number (errno values).
//   - Open starts one listener thread per open device. It waits for input
//     without a time-out (poll on the device and a wake-up descriptor) and posts
//     each batch to the owner window as the serial event message: wParam holds
//     the events (EV_RXCHAR ...) in its low 16 bits and the line-error flags in
//     its high 16 bits, lParam the user value. It posts the next batch only
//     after the previous message has been handled, so unread input never floods
//     the queue. It never calls into the programmer. A vanished device (POLLHUP,
//     POLLERR) ends it; it never spins.
//   - Read returns at once with what is waiting, possibly nothing.
//   - Write sends all bytes of one call together; a write on one thread never
//     interleaves with a write on the other; partial writes are completed. A
//     write that cannot make progress for 2 s gives up with ETIMEDOUT, so a
//     stuck line never blocks the caller for ever.
//   - Close wakes the listener, waits for it to end and closes the device. No
//     message for this object is delivered after Close has returned.
//
// Device names: "COMn" or "COMn:" is /dev/ttyS(n-1); any other name is taken as
// the device path, a trailing ":" removed. The device is opened exclusively
// (flock and TIOCEXCL), without becoming the controlling terminal, close-on-exec,
// in raw mode, and must be a terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Text.h"
#include "Window.h"

constexpr std::uint32_t EV_RXCHAR = 0x0001;
constexpr std::uint32_t EV_TXEMPTY = 0x0004;
constexpr std::uint32_t EV_BREAK = 0x0040;
constexpr std::uint32_t EV_ERR = 0x0080;

// The registered name of the serial event message.
constexpr const char* SERIAL_DEFAULT_COM_MSG = "CSerialWnd_DefaultComMsg";

class CSerialWnd {
public:
    CSerialWnd();
    virtual ~CSerialWnd();  // closes a device still open

    CSerialWnd(const CSerialWnd&) = delete;
    CSerialWnd& operator=(const CSerialWnd&) = delete;

    // messageId 0 means the registered "CSerialWnd_DefaultComMsg".
    long Open(const WString& portName, CWindow* owner, unsigned messageId = 0, LPARAM userValue = 0,
              unsigned inQueue = 0, unsigned outQueue = 0);
    long SetLineFormat(unsigned baudRate, unsigned dataBits, unsigned parity, unsigned stopBits);
    long SetEventMask(std::uint32_t mask);
    long SetHandshake(int mode);  // 0 off, 1 hardware, 2 software
    long SetRts(bool on);
    long SetDtr(bool on);
    long Read(void* buffer, unsigned size, unsigned* count);
    long Write(const void* data, unsigned length, unsigned* count = nullptr);
    long WriteText(const char* text, unsigned* count = nullptr);
    long WriteString(const WString& text, unsigned* count = nullptr);
    long Close();

    bool IsOpen() const;

    // The device path that a port name maps to ("COM2:" gives /dev/ttyS1).
    static std::string DevicePath(const WString& portName);

private:
    // implementation's own members
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
