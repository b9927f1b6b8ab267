// CSerialWnd on Windows: a COM port (ComPortWin32.h) whose listener posts the
// serial event message to the owner window. Port names: "COMn" and "COMn:"
// are \\.\COMn (COM10 and above need that form), any other name the device
// as given.
#include "SerialWnd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ComPortWin32.h"
#include "PortNames.h"

namespace {

// A line that takes no byte for this long is taken as stuck.
constexpr auto WRITE_STALL_LIMIT = std::chrono::seconds(2);

}  // namespace

struct CSerialWnd::CDevice {
    CComPort m_port;
    std::shared_ptr<std::atomic<bool>> m_pAlive;  // false drops messages still queued
    std::atomic<bool> m_bIoGone{false};           // a read or write met a vanished device
};

CSerialWnd::CSerialWnd() : m_pDevice(std::make_unique<CDevice>()) {}

CSerialWnd::~CSerialWnd()
{
    Close();
}

std::string CSerialWnd::DevicePath(const WString& portName)
{
    return PortDevicePath(ToUtf8(portName));
}

long CSerialWnd::Open(const WString& portName, CWindow* owner, unsigned messageId, LPARAM userValue,
                      unsigned inQueue, unsigned outQueue)
{
    // The driver's queues keep their sizes: the engine reads every message.
    (void)inQueue;
    (void)outQueue;
    std::lock_guard writeLock(m_mutexWrite);
    std::lock_guard stateLock(m_mutexState);
    if (m_pDevice->m_port.IsOpen())
        return EBUSY;
    long nError = m_pDevice->m_port.Open(DevicePath(portName));
    if (nError != 0)
        return nError;

    const unsigned nMessage = messageId != 0 ? messageId : RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG);
    auto pAlive = std::make_shared<std::atomic<bool>>(true);
    m_pDevice->m_pAlive = pAlive;
    std::function<void()> delivered = m_pDevice->m_port.DeliveredFn();
    CComPort::PostFn post;
    if (owner) {
        post = [owner, nMessage, userValue, pAlive, delivered](std::uint32_t nEvents, std::uint32_t nErrors) {
            const WPARAM wParam = nEvents | static_cast<WPARAM>(nErrors) << 16;
            owner->PostMessage(nMessage, wParam, userValue, pAlive, delivered);
        };
    }
    nError = m_pDevice->m_port.StartListener(SERIAL_OPEN_EVENT_MASK, std::move(post));
    if (nError != 0)
        CloseDevice();
    return nError;
}

long CSerialWnd::SetLineFormat(unsigned baudRate, unsigned dataBits, unsigned parity, unsigned stopBits)
{
    std::lock_guard lock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    return m_pDevice->m_port.SetLineFormat(baudRate, dataBits, parity, stopBits);
}

long CSerialWnd::SetEventMask(std::uint32_t mask)
{
    std::lock_guard lock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    if (mask > 0xFFFF)
        return EINVAL;
    m_pDevice->m_port.SetEventMask(mask);
    return 0;
}

long CSerialWnd::SetHandshake(int mode)
{
    std::lock_guard lock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    return m_pDevice->m_port.SetHandshake(mode);
}

long CSerialWnd::SetRts(bool on)
{
    return SetModemLine(0, on);
}

long CSerialWnd::SetDtr(bool on)
{
    return SetModemLine(1, on);
}

long CSerialWnd::SetModemLine(int nLine, bool bOn)
{
    std::lock_guard lock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    return nLine == 0 ? m_pDevice->m_port.SetRts(bOn) : m_pDevice->m_port.SetDtr(bOn);
}

long CSerialWnd::Read(void* buffer, unsigned size, unsigned* count)
{
    if (count)
        *count = 0;
    std::lock_guard lock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    if (size == 0)
        return 0;
    if (!buffer)
        return EINVAL;
    unsigned nCount = 0;
    const long nError = m_pDevice->m_port.Read(buffer, size, nCount);
    if (count)
        *count = nCount;
    if (nError == EIO)
        m_pDevice->m_bIoGone.store(true);
    // A vanished device reads as nothing, as a closed pty does on POSIX.
    return nError == EIO ? 0 : nError;
}

long CSerialWnd::Write(const void* data, unsigned length, unsigned* count)
{
    if (count)
        *count = 0;
    // Held for the whole call, so that the bytes of two writers never mix.
    std::lock_guard lock(m_mutexWrite);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;
    if (!data && length != 0)
        return EINVAL;
    unsigned nWritten = 0;
    const long nError =
        m_pDevice->m_port.Write(static_cast<const unsigned char*>(data), length, nWritten, WRITE_STALL_LIMIT);
    if (count)
        *count = nWritten;
    if (nError == EIO)
        m_pDevice->m_bIoGone.store(true);
    return nError;
}

long CSerialWnd::WriteText(const char* text, unsigned* count)
{
    if (!text) {
        if (count)
            *count = 0;
        return EINVAL;
    }
    return Write(text, static_cast<unsigned>(std::strlen(text)), count);
}

long CSerialWnd::WriteString(const WString& text, unsigned* count)
{
    if (text.size() > SERIAL_MAX_STRING) {
        // Cut short, the text would reach the line as a different one.
        if (count)
            *count = 0;
        return EINVAL;
    }
    char buffer[SERIAL_MAX_STRING];
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<char>(text[i] & 0xFF);
    return Write(buffer, static_cast<unsigned>(text.size()), count);
}

long CSerialWnd::Close()
{
    {
        std::lock_guard stateLock(m_mutexState);
        if (!m_pDevice->m_port.IsOpen())
            return EBADF;
        // A write waiting for the line gives up now rather than hold Close for its time-out.
        m_pDevice->m_port.CancelWrites();
    }
    std::lock_guard writeLock(m_mutexWrite);
    std::lock_guard stateLock(m_mutexState);
    if (!m_pDevice->m_port.IsOpen())
        return EBADF;  // closed meanwhile on another thread
    CloseDevice();
    return 0;
}

void CSerialWnd::CloseDevice()
{
    // Delivery ends before the listener does: nothing queued reaches the owner after Close.
    if (m_pDevice->m_pAlive)
        m_pDevice->m_pAlive->store(false);
    m_pDevice->m_pAlive.reset();
    m_pDevice->m_port.Close();
    m_pDevice->m_bIoGone.store(false);
}

bool CSerialWnd::IsOpen() const
{
    std::lock_guard lock(m_mutexState);
    return m_pDevice->m_port.IsOpen();
}

bool CSerialWnd::IsDeviceGone() const
{
    return m_pDevice->m_bIoGone.load() || m_pDevice->m_port.IsVanished();
}
