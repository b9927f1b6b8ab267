#include "SerialListener.h"

#include <cerrno>
#include <system_error>

#include <linux/serial.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "SerialWnd.h"

// What the listener shares with the messages it has posted: a message may come
// up, and run its `delivered` callback, after the listener has ended.
struct CSerialListener::CShared {
    std::atomic<bool> m_bAlive{true};  // read at delivery; false drops the message
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDelivered{false};
    std::atomic<bool>* m_pVanished = nullptr;  // the listener's own flag; it outlives the thread
    std::atomic<std::uint32_t> m_nMask{0};
    int m_nWakeFd = -1;
    int m_nFd = -1;  // the device, open for as long as m_bAlive reads true

    ~CShared()
    {
        if (m_nWakeFd >= 0)
            close(m_nWakeFd);
    }
    void Wake() const { eventfd_write(m_nWakeFd, 1); }
};

class CSerialListener::CRun {
public:
    CRun(int nFd, int nEpollFd, CWindow* pOwner, unsigned nMessage, LPARAM lUser,
         CSerialRxCount& rxCount, std::shared_ptr<CShared> pShared)
        : m_nFd(nFd), m_nEpollFd(nEpollFd), m_pOwner(pOwner), m_nMessage(nMessage), m_lUser(lUser),
          m_rxCount(rxCount), m_pShared(std::move(pShared))
    {
        m_bCounts = ioctl(m_nFd, TIOCGICOUNT, &m_counts) == 0;
        std::lock_guard lock(m_rxCount.m_mutex);
        m_nTakenAtPost = m_rxCount.m_nBytes;
    }
    virtual ~CRun() { close(m_nEpollFd); }

    void Loop();

private:
    void TakeErrors();
    void TryPost();

    int m_nFd;
    int m_nEpollFd;
    CWindow* m_pOwner;
    unsigned m_nMessage;
    LPARAM m_lUser;
    CSerialRxCount& m_rxCount;
    std::shared_ptr<CShared> m_pShared;

    bool m_bAwaiting = false;  // a posted message has not been handled yet
    std::uint64_t m_nTakenAtPost = 0;
    std::uint64_t m_nWaitingAtPost = 0;
    bool m_bCounts = false;  // the driver keeps error counts
    serial_icounter_struct m_counts{};
    std::uint32_t m_nErrors = 0;  // CE_... seen since the last message
};

void CSerialListener::CRun::Loop()
{
    for (;;) {
        epoll_event events[2];
        int n = epoll_wait(m_nEpollFd, events, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bool bVanished = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == m_pShared->m_nWakeFd) {
                eventfd_t nIgnored;
                eventfd_read(m_pShared->m_nWakeFd, &nIgnored);
            } else if (events[i].events & (EPOLLHUP | EPOLLERR)) {
                bVanished = true;
            }
        }
        if (m_pShared->m_bStop.load())
            break;
        if (m_pShared->m_bDelivered.exchange(false))
            m_bAwaiting = false;
        // Also on a vanished device: input that can still be read goes out
        // first. While a message waits, its handler will read what came since.
        if (!m_bAwaiting)
            TryPost();
        if (bVanished) {
            m_pShared->m_pVanished->store(true);
            break;
        }
    }
}

void CSerialListener::CRun::TakeErrors()
{
    if (!m_bCounts)
        return;
    serial_icounter_struct now{};
    if (ioctl(m_nFd, TIOCGICOUNT, &now) != 0)
        return;
    if (now.frame != m_counts.frame)
        m_nErrors |= CE_FRAME;
    if (now.overrun != m_counts.overrun)
        m_nErrors |= CE_OVERRUN;
    if (now.parity != m_counts.parity)
        m_nErrors |= CE_RXPARITY;
    if (now.brk != m_counts.brk)
        m_nErrors |= CE_BREAK;
    if (now.buf_overrun != m_counts.buf_overrun)
        m_nErrors |= CE_RXOVER;
    m_counts = now;
}

void CSerialListener::CRun::TryPost()
{
    if (!m_pOwner)
        return;
    int nWaiting = 0;
    bool bWaiting;
    std::uint64_t nTaken;
    {
        // Under Read's lock, so that no read sits between the two figures.
        std::lock_guard lock(m_rxCount.m_mutex);
        bWaiting = ioctl(m_nFd, FIONREAD, &nWaiting) == 0 && nWaiting > 0;
        nTaken = m_rxCount.m_nBytes;
    }
    TakeErrors();

    // Worth a message: input that arrived since the last one (it waits now
    // beyond what waited then), or input still waiting after that message's
    // handler took some: a handler that reads in bounded pieces is called
    // again for the rest. One that took nothing is not, so input left unread
    // never makes the listener spin; each message it posts for input already
    // there follows a handler that read.
    const std::uint64_t nWaitingNow = bWaiting ? static_cast<std::uint64_t>(nWaiting) : 0;
    const bool bTookSome = nTaken != m_nTakenAtPost;
    const bool bNew = bWaiting && (bTookSome || nWaitingNow > m_nWaitingAtPost);

    std::uint32_t nMask = m_pShared->m_nMask.load();
    std::uint32_t nEvents = 0;
    if (bNew && (nMask & EV_RXCHAR))
        nEvents |= EV_RXCHAR;
    if ((m_nErrors & (CE_OVERRUN | CE_RXPARITY | CE_FRAME)) && (nMask & EV_ERR))
        nEvents |= EV_ERR;
    if ((m_nErrors & CE_BREAK) && (nMask & EV_BREAK))
        nEvents |= EV_BREAK;
    if (nEvents == 0)
        return;

    m_nTakenAtPost = nTaken;
    m_nWaitingAtPost = nWaitingNow;
    WPARAM wParam = nEvents | static_cast<WPARAM>(m_nErrors & 0xFFFF) << 16;
    m_nErrors = 0;
    m_bAwaiting = true;
    std::shared_ptr<const std::atomic<bool>> pAlive(m_pShared, &m_pShared->m_bAlive);
    std::shared_ptr<CShared> pShared = m_pShared;
    m_pOwner->PostMessage(m_nMessage, wParam, m_lUser, std::move(pAlive), [pShared] {
        // On the GUI thread, after the handler. The listener needs waking
        // only for input already waiting: what comes later wakes it by
        // itself, and it then finds the message delivered. A wake less per
        // message, on the path from one reply to the next line.
        pShared->m_bDelivered.store(true);
        int nWaiting = 0;
        if (!pShared->m_bAlive.load() ||
            (ioctl(pShared->m_nFd, FIONREAD, &nWaiting) == 0 && nWaiting == 0))
            return;
        pShared->Wake();
    });
}

CSerialListener::~CSerialListener()
{
    Stop();
}

long CSerialListener::Start(int nFd, CWindow* pOwner, unsigned nMessage, LPARAM lUser,
                            std::uint32_t nMask, CSerialRxCount& rxCount)
{
    Stop();
    auto pShared = std::make_shared<CShared>();
    pShared->m_nMask.store(nMask);
    pShared->m_nFd = nFd;
    m_bVanished.store(false);
    pShared->m_pVanished = &m_bVanished;
    pShared->m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pShared->m_nWakeFd < 0)
        return errno;
    int nEpollFd = epoll_create1(EPOLL_CLOEXEC);
    if (nEpollFd < 0)
        return errno;

    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = pShared->m_nWakeFd;
    int nResult = epoll_ctl(nEpollFd, EPOLL_CTL_ADD, pShared->m_nWakeFd, &ev);
    if (nResult == 0) {
        // Edge-triggered: a wake-up for each arrival, none for input still unread.
        ev.events = EPOLLIN | EPOLLET;
        ev.data.fd = nFd;
        nResult = epoll_ctl(nEpollFd, EPOLL_CTL_ADD, nFd, &ev);
    }
    if (nResult != 0) {
        long nError = errno;
        close(nEpollFd);
        return nError;
    }

    auto pRun = std::make_unique<CRun>(nFd, nEpollFd, pOwner, nMessage, lUser, rxCount, pShared);
    try {
        m_thread = std::thread([pRun = std::move(pRun)] { pRun->Loop(); });
    } catch (const std::system_error& e) {
        // The only exception taken anywhere: std::thread reports no other way.
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    // Named here rather than by the thread itself, so that it carries its
    // name from the moment Open returns.
    pthread_setname_np(m_thread.native_handle(), "qv-serial");
    m_pShared = std::move(pShared);
    return 0;
}

void CSerialListener::SetEventMask(std::uint32_t nMask)
{
    if (!m_pShared)
        return;
    m_pShared->m_nMask.store(nMask);
    // Input already waiting counts for a mask that now asks for it.
    m_pShared->Wake();
}

bool CSerialListener::IsVanished() const
{
    return m_bVanished.load();
}

void CSerialListener::Stop()
{
    if (!m_pShared)
        return;
    // Delivery ends before the listener does, so that nothing queued from
    // here on reaches the owner.
    m_pShared->m_bAlive.store(false);
    m_pShared->m_bStop.store(true);
    m_pShared->Wake();
    if (m_thread.joinable())
        m_thread.join();
    m_pShared.reset();
    m_bVanished.store(false);
}
