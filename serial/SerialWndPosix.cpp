#include "SerialWnd.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "PortNames.h"
#include "SerialLineSettings.h"
#include "SerialListener.h"

namespace {

// A line that takes no byte for this long is taken as stuck.
constexpr auto WRITE_STALL_LIMIT = std::chrono::seconds(2);

void AskLowLatency(int nFd)
{
    // Drivers without it (ptys, many USB adapters) refuse; the port works as well.
    serial_struct serial{};
    if (ioctl(nFd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(nFd, TIOCSSERIAL, &serial);
}

long MakeRaw(int nFd)
{
    termios tio{};
    if (tcgetattr(nFd, &tio) != 0)
        return errno;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(nFd, TCSANOW, &tio) != 0)
        return errno;
    AskLowLatency(nFd);
    return 0;
}

// Opens, locks and sets up the device; on failure nothing is left open.
long OpenDevice(const std::string& path, int& nFdOut)
{
    int nFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (nFd < 0)
        return errno;
    long nError = 0;
    bool bExclusive = false;
    if (!isatty(nFd))
        nError = ENOTTY;
    else if (flock(nFd, LOCK_EX | LOCK_NB) != 0)
        nError = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(nFd, TIOCEXCL) != 0)
        nError = errno;
    else {
        bExclusive = true;
        nError = MakeRaw(nFd);
    }
    if (nError != 0) {
        // Only a flag this call set is cleared: another holder's stays.
        if (bExclusive)
            ioctl(nFd, TIOCNXCL);
        close(nFd);
        return nError;
    }
    nFdOut = nFd;
    return 0;
}

// Waits until the line takes bytes again; 0, ETIMEDOUT at the deadline,
// ECANCELED when Close cuts the wait short, EIO when the device is gone.
long WaitWritable(int nFd, int nCancelFd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd fds[2] = {{nFd, POLLOUT, 0}, {nCancelFd, POLLIN, 0}};
        int n = poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (fds[1].revents != 0)
            return ECANCELED;
        if (fds[0].revents & POLLOUT)
            return 0;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return EIO;
    }
}

// Read the settings, let `make` change its fields (cflags, iflags), write and check them.
template <typename TMake>
long ChangeSettings(int nFd, TMake make, tcflag_t cflags, tcflag_t iflags)
{
    termios before{};
    if (tcgetattr(nFd, &before) != 0)
        return errno;
    termios want = before;
    const long nError = make(want);
    if (nError != 0)
        return nError;
    return SerialApplySettings(nFd, before, want, cflags, iflags);
}

}  // namespace

struct CSerialWnd::CDevice {
    int m_nFd = -1;
    int m_nCancelFd = -1;  // eventfd: Close signals it to cut a waiting write short
    CSerialRxCount m_rxCount;
    CSerialListener m_listener;
    std::atomic<bool> m_bIoGone{false};  // a read or write met EIO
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
    // A tty's queues are the driver's; there is nothing to size.
    (void)inQueue;
    (void)outQueue;
    std::lock_guard writeLock(m_mutexWrite);
    std::lock_guard stateLock(m_mutexState);
    if (m_pDevice->m_nFd >= 0)
        return EBUSY;

    int nFd = -1;
    long nError = OpenDevice(DevicePath(portName), nFd);
    if (nError != 0)
        return nError;
    int nCancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nCancelFd < 0) {
        nError = errno;
        ioctl(nFd, TIOCNXCL);
        close(nFd);
        return nError;
    }
    m_pDevice->m_nFd = nFd;
    m_pDevice->m_nCancelFd = nCancelFd;

    unsigned nMessage = messageId != 0 ? messageId : RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG);
    nError = m_pDevice->m_listener.Start(m_pDevice->m_nFd, owner, nMessage, userValue, SERIAL_OPEN_EVENT_MASK,
                                         m_pDevice->m_rxCount);
    if (nError != 0)
        CloseDevice();
    return nError;
}

long CSerialWnd::SetLineFormat(unsigned baudRate, unsigned dataBits, unsigned parity, unsigned stopBits)
{
    std::lock_guard lock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    return ChangeSettings(
        m_pDevice->m_nFd,
        [&](termios& want) { return SerialMakeLineFormat(want, baudRate, dataBits, parity, stopBits); },
        SERIAL_LINE_CFLAGS, SERIAL_LINE_IFLAGS);
}

long CSerialWnd::SetEventMask(std::uint32_t mask)
{
    std::lock_guard lock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    if (mask > 0xFFFF)
        return EINVAL;
    m_pDevice->m_listener.SetEventMask(mask);
    return 0;
}

long CSerialWnd::SetHandshake(int mode)
{
    std::lock_guard lock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    return ChangeSettings(m_pDevice->m_nFd, [&](termios& want) { return SerialMakeHandshake(want, mode); },
                          SERIAL_HANDSHAKE_CFLAGS, SERIAL_HANDSHAKE_IFLAGS);
}

long CSerialWnd::SetRts(bool on)
{
    return SetModemLine(TIOCM_RTS, on);
}

long CSerialWnd::SetDtr(bool on)
{
    return SetModemLine(TIOCM_DTR, on);
}

long CSerialWnd::SetModemLine(int nLine, bool bOn)
{
    std::lock_guard lock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    if (ioctl(m_pDevice->m_nFd, bOn ? TIOCMBIS : TIOCMBIC, &nLine) != 0)
        return errno;
    return 0;
}

long CSerialWnd::Read(void* buffer, unsigned size, unsigned* count)
{
    if (count)
        *count = 0;
    std::lock_guard lock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    if (size == 0)
        return 0;
    if (!buffer)
        return EINVAL;
    // The listener weighs the bytes waiting against those taken here.
    std::lock_guard rxLock(m_pDevice->m_rxCount.m_mutex);
    for (;;) {
        ssize_t n = read(m_pDevice->m_nFd, buffer, size);
        if (n >= 0) {
            m_pDevice->m_rxCount.m_nBytes += static_cast<std::uint64_t>(n);
            if (count)
                *count = static_cast<unsigned>(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EIO)
            m_pDevice->m_bIoGone.store(true);
        return errno == EAGAIN ? 0 : errno;
    }
}

long CSerialWnd::Write(const void* data, unsigned length, unsigned* count)
{
    if (count)
        *count = 0;
    // Held for the whole call, so that the bytes of two writers never mix.
    std::lock_guard lock(m_mutexWrite);
    if (m_pDevice->m_nFd < 0)
        return EBADF;
    if (!data && length != 0)
        return EINVAL;

    const auto* pBytes = static_cast<const unsigned char*>(data);
    unsigned nWritten = 0;
    long nError = 0;
    auto deadline = std::chrono::steady_clock::now() + WRITE_STALL_LIMIT;
    while (nWritten < length) {
        ssize_t n = write(m_pDevice->m_nFd, pBytes + nWritten, length - nWritten);
        if (n > 0) {
            nWritten += static_cast<unsigned>(n);
            deadline = std::chrono::steady_clock::now() + WRITE_STALL_LIMIT;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            nError = errno;
            break;
        }
        nError = WaitWritable(m_pDevice->m_nFd, m_pDevice->m_nCancelFd, deadline);
        if (nError != 0)
            break;
    }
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
        if (m_pDevice->m_nFd < 0)
            return EBADF;
        // A write waiting for the line gives up now rather than hold Close
        // for its time-out.
        eventfd_write(m_pDevice->m_nCancelFd, 1);
    }
    std::lock_guard writeLock(m_mutexWrite);
    std::lock_guard stateLock(m_mutexState);
    if (m_pDevice->m_nFd < 0)
        return EBADF;  // closed meanwhile on another thread
    CloseDevice();
    return 0;
}

void CSerialWnd::CloseDevice()
{
    // The listener uses the descriptor until it has been joined.
    m_pDevice->m_listener.Stop();
    // Left set, the exclusive flag would outlive us on a tty that someone
    // else still holds open.
    ioctl(m_pDevice->m_nFd, TIOCNXCL);
    close(m_pDevice->m_nFd);
    close(m_pDevice->m_nCancelFd);
    m_pDevice->m_bIoGone.store(false);
    m_pDevice->m_nFd = -1;
    m_pDevice->m_nCancelFd = -1;
}

bool CSerialWnd::IsOpen() const
{
    std::lock_guard lock(m_mutexState);
    return m_pDevice->m_nFd >= 0;
}

bool CSerialWnd::IsDeviceGone() const
{
    return m_pDevice->m_bIoGone.load() || m_pDevice->m_listener.IsVanished();
}
