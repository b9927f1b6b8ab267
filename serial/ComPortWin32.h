// One COM port's handle and its listener, over plain Win32: the system side
// of CSerialWnd on Windows (SerialWndWin32.cpp). windows.h stays in the .cpp,
// so that its macros (EV_RXCHAR, PostMessage, ...) never meet our names.
//
// The handle is opened overlapped, exclusively (share mode 0). The listener's
// wait is a 1-byte overlapped read with all read time-outs zero, which ends
// when a byte comes (WaitCommEvent cannot wait on every driver: under Wine it
// returns at once with no byte). The byte it took goes to the front of what
// Read returns; Read itself takes only what ClearCommError says is queued, so
// it never waits. Writes are overlapped and bounded by the caller's deadline.
//
// Threads: as CSerialWnd's: the caller holds its locks; the listener thread
// only reads, looks at the error flags and posts through the callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CComPort {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the listener thread with the events (EV_... bits) and the
    // line-error flags (CE_...); it posts and returns at once.
    using PostFn = std::function<void(std::uint32_t nEvents, std::uint32_t nErrors)>;

    CComPort();
    virtual ~CComPort();

    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // 0 or an errno value: ENOENT (no such port), EBUSY (held by another
    // program: Windows answers "access denied" for that), ENOTTY (not a
    // serial port), EACCES. On failure nothing is left open.
    long Open(const std::string& strDevice);
    bool IsOpen() const;
    void Close();  // stops the listener first

    long StartListener(std::uint32_t nMask, PostFn post);
    void SetEventMask(std::uint32_t nMask);
    // What a posted message runs after its handler (GUI thread): the
    // listener looks again. It holds the port's state, so it may run after Close.
    std::function<void()> DeliveredFn() const;
    bool IsVanished() const;

    long SetLineFormat(unsigned nBaud, unsigned nDataBits, unsigned nParity, unsigned nStopBits);
    long SetHandshake(int nMode);
    long SetRts(bool bOn);
    long SetDtr(bool bOn);
    // What is waiting, at most nSize bytes, never waiting for more.
    long Read(void* pBuffer, unsigned nSize, unsigned& nCount);
    // Writes until all went, the deadline passed without progress (ETIMEDOUT),
    // CancelWrites was called (ECANCELED) or the device is gone (EIO).
    // nWritten: the bytes that went. `stall` is the longest wait for progress.
    long Write(const unsigned char* pData, unsigned nLength, unsigned& nWritten, Clock::duration stall);
    // Any thread: a write waiting for the line gives up now.
    void CancelWrites();

private:
    struct CState;
    std::shared_ptr<CState> m_pState;
    std::atomic<bool> m_bVanished{false};  // any thread; the state comes and goes with the port
};
