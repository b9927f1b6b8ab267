// A serial port that reports its events to a window: over termios on POSIX
// (SerialWndPosix.cpp), over a COM port's handle on Windows (SerialWndWin32.cpp).
//
// Results: every call returns 0 or an errno value. A call on an object that
// holds no device fails with EBADF; Open on an object that holds one fails
// with EBUSY, as it does when another object or process holds the device.
//
// Threads and blocking:
//   - Open, the Set... calls, Read and Close belong to the GUI thread (the
//     thread that runs the owner window). The writes may come from the GUI
//     thread and the state machine's thread at the same time.
//   - Open starts one listener thread per open device. It waits for input
//     without a time-out and, when new input has arrived and EV_RXCHAR is in
//     the event mask in force, posts one serial event message to the owner
//     window: wParam holds the events in its low 16 bits and the line-error
//     flags (CE_..., 0 where the driver keeps no error counts) in its high 16
//     bits, lParam the user value. It posts again only after that message has
//     been handled: for input that came after it, or for input still waiting
//     when the handler read part of it (a handler may read a bounded amount
//     per message and is called again for the rest). A handler that read
//     nothing is not called again for the input it left, so unread input
//     never floods the queue. It never calls into the programmer. A vanished
//     device (a pulled adapter, a closed pty master) ends it; it never spins.
//     The object keeps the dead device until Close: reads find nothing, the
//     other calls fail (EIO).
//     EV_TXEMPTY is accepted in the mask but never reported.
//   - Read returns at once with what is waiting, possibly nothing (count 0).
//   - A write sends all bytes of one call together; a write on one thread never
//     interleaves with a write on another, a second writer waits for the first.
//     Partial writes are completed; a write that makes no progress for 2 s
//     gives up with ETIMEDOUT, so a stuck line never blocks its caller for
//     ever. `count`, when given, receives the bytes written, also on failure.
//   - Close ends delivery first (messages still queued are dropped when they
//     come up), stops the listener and waits for it, cuts short a write that
//     waits for the line (it fails with ECANCELED), then closes the device.
//     Made on the GUI thread, no message for this object is handled after
//     Close returns. The destructor closes a device still open.
//   - The owner window must outlive the open device: close before destroying it.
//
// Device names (PortNames.h): "COMn" or "COMn:" (n from 1, any case) is
// /dev/ttyS(n-1); any other name is the device path, a trailing ":" removed.
// The device must exist and be a terminal; it is opened exclusively (flock,
// TIOCEXCL), without becoming the controlling terminal, close-on-exec, in raw
// mode with reads that return at once. The driver's queue sizes cannot be set
// here: inQueue and outQueue are ignored.
//
// Line format: baud rates from the standard table (50 ... 4000000); data bits
// 5 to 8; parity 0 none, 1 odd, 2 even, 3 mark, 4 space (parity checking on
// exactly when parity is not 0); stop bits 0 one, 1 one and a half (only with
// 5 data bits, where the UART makes 1.5 of its two-stop-bit setting), 2 two
// (not with 5 data bits). A setting that the driver does not keep (a pty keeps
// no parity and only 8 data bits) fails with EINVAL and the old one stays.
//
// SetRts and SetDtr return the driver's refusal (a pty answers ENOTTY).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Text.h"
#include "Window.h"

constexpr std::uint32_t EV_RXCHAR = 0x0001;
constexpr std::uint32_t EV_TXEMPTY = 0x0004;
constexpr std::uint32_t EV_BREAK = 0x0040;
constexpr std::uint32_t EV_ERR = 0x0080;

// Line-error flags in the high word of the event message's wParam.
constexpr std::uint32_t CE_RXOVER = 0x0001;
constexpr std::uint32_t CE_OVERRUN = 0x0002;
constexpr std::uint32_t CE_RXPARITY = 0x0004;
constexpr std::uint32_t CE_FRAME = 0x0008;
constexpr std::uint32_t CE_BREAK = 0x0010;

// The registered name of the serial event message.
constexpr const char* SERIAL_DEFAULT_COM_MSG = "CSerialWnd_DefaultComMsg";

// The event mask that Open sets: character received, break, line error.
constexpr std::uint32_t SERIAL_OPEN_EVENT_MASK = EV_RXCHAR | EV_BREAK | EV_ERR;

// The longest text WriteString takes; longer ones fail with EINVAL, unsent.
constexpr unsigned SERIAL_MAX_STRING = 511;

class CSerialWnd {
public:
    CSerialWnd();
    virtual ~CSerialWnd();  // closes a device still open

    CSerialWnd(const CSerialWnd&) = delete;
    CSerialWnd& operator=(const CSerialWnd&) = delete;

    // messageId 0 means the registered "CSerialWnd_DefaultComMsg". A null
    // owner opens the device without event delivery.
    long Open(const WString& portName, CWindow* owner, unsigned messageId = 0, LPARAM userValue = 0,
              unsigned inQueue = 0, unsigned outQueue = 0);
    long SetLineFormat(unsigned baudRate, unsigned dataBits, unsigned parity, unsigned stopBits);
    long SetEventMask(std::uint32_t mask);  // bits of the low 16 only
    long SetHandshake(int mode);            // 0 off, 1 hardware (RTS/CTS), 2 software (XON/XOFF)
    long SetRts(bool on);
    long SetDtr(bool on);
    long Read(void* buffer, unsigned size, unsigned* count);
    long Write(const void* data, unsigned length, unsigned* count = nullptr);
    long WriteText(const char* text, unsigned* count = nullptr);
    long WriteString(const WString& text, unsigned* count = nullptr);
    long Close();

    bool IsOpen() const;
    // The open device has gone away: the listener saw it vanish, or a read or
    // write met EIO. Any thread; false again after Close.
    bool IsDeviceGone() const;

    // The device path that a port name maps to ("COM2:" gives /dev/ttyS1).
    static std::string DevicePath(const WString& portName);

private:
    // The system's side: the device, its listener, what cuts a write short.
    struct CDevice;

    long SetModemLine(int nLine, bool bOn);
    void CloseDevice();  // both locks held

    // Lock order: m_mutexWrite before m_mutexState. Open and Close take both,
    // so a write, holding only m_mutexWrite, always sees a valid device.
    mutable std::mutex m_mutexState;  // the device for Read, Set... and IsOpen
    std::mutex m_mutexWrite;          // one write call on the line at a time
    std::unique_ptr<CDevice> m_pDevice;
};
