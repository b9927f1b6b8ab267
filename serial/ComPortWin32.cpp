#include "ComPortWin32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "WinText.h"

namespace {

// The serial event bits and line-error flags of the message (as SerialWnd.h has them).
constexpr std::uint32_t EVENT_RXCHAR = 0x0001;
constexpr std::uint32_t EVENT_BREAK = 0x0040;
constexpr std::uint32_t EVENT_ERR = 0x0080;
constexpr std::uint32_t LINE_ERRORS = CE_OVERRUN | CE_RXPARITY | CE_FRAME;

// Bytes the listener takes ahead of Read before it waits for the handler.
constexpr std::size_t FRONT_LIMIT = 4096;
// Read asks only for bytes already queued: this bound is never reached.
constexpr DWORD READ_BOUND_MS = 200;

// The rates the POSIX build takes, so that a setting means the same on both.
constexpr unsigned BAUD_RATES[] = {50,     75,     110,     134,     150,     200,     300,     600,
                                   1200,   1800,   2400,    4800,    9600,    19200,   38400,   57600,
                                   115200, 230400, 460800,  500000,  576000,  921600,  1000000, 1152000,
                                   1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

bool IsKnownRate(unsigned nBaud)
{
    for (unsigned nRate : BAUD_RATES)
        if (nRate == nBaud)
            return true;
    return false;
}

// A vanished device (a pulled adapter, a closed pty under Wine) answers with any of these.
bool IsDeviceGone(DWORD nError)
{
    switch (nError) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_COUNTER_TIMEOUT: return true;
    default: return false;
    }
}

}  // namespace

struct CComPort::CState {
    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    HANDLE m_hWake = nullptr;         // auto-reset: Stop, SetEventMask, a delivered message
    HANDLE m_hListenDone = nullptr;   // manual-reset: the listener's read completed
    HANDLE m_hReadDone = nullptr;     // manual-reset: Read's own read
    HANDLE m_hWriteDone = nullptr;    // manual-reset: a write's completion
    HANDLE m_hCancelWrite = nullptr;  // manual-reset: Close cuts a waiting write short
    bool m_bDtr = true;
    bool m_bRts = true;

    // The receive side, shared by the listener and Read.
    std::mutex m_rxMutex;
    std::deque<unsigned char> m_front;  // taken by the listener's read, not yet by Read
    OVERLAPPED m_ovListen{};
    unsigned char m_byteListen = 0;
    bool m_bListenPending = false;
    bool m_bGone = false;
    std::uint32_t m_nErrors = 0;     // CE_... seen since the last message
    std::uint64_t m_nTaken = 0;      // bytes Read has returned

    // The listener.
    std::thread m_thread;
    PostFn m_post;
    std::atomic<std::uint32_t> m_nMask{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDelivered{false};
    std::atomic<bool>* m_pVanished = nullptr;  // the port's own flag
    bool m_bAwaiting = false;
    std::uint64_t m_nTakenAtPost = 0;
    std::uint64_t m_nWaitingAtPost = 0;

    virtual ~CState()
    {
        for (HANDLE h : {m_hWake, m_hListenDone, m_hReadDone, m_hWriteDone, m_hCancelWrite})
            if (h)
                CloseHandle(h);
    }

    // Bytes the driver holds beyond the listener's; the error flags noted. Under m_rxMutex.
    DWORD QueuedLocked()
    {
        DWORD nErrors = 0;
        COMSTAT stat{};
        if (!ClearCommError(m_hPort, &nErrors, &stat))
            return 0;
        m_nErrors |= nErrors & (LINE_ERRORS | CE_BREAK | CE_RXOVER);
        return stat.cbInQue;
    }

    // The listener's byte, once its read has completed, joins the front. Under m_rxMutex.
    void HarvestLocked()
    {
        if (!m_bListenPending || !HasOverlappedIoCompleted(&m_ovListen))
            return;
        m_bListenPending = false;
        DWORD nGot = 0;
        if (GetOverlappedResult(m_hPort, &m_ovListen, &nGot, FALSE)) {
            if (nGot == 1)
                m_front.push_back(m_byteListen);
            return;
        }
        const DWORD nError = GetLastError();
        if (!m_bStop.load() && IsDeviceGone(nError))
            m_bGone = true;
    }

    // Asks for the next byte. Under m_rxMutex.
    void ArmLocked()
    {
        if (m_bListenPending || m_bGone || m_front.size() >= FRONT_LIMIT)
            return;
        ResetEvent(m_hListenDone);
        m_ovListen = OVERLAPPED{};
        m_ovListen.hEvent = m_hListenDone;
        if (ReadFile(m_hPort, &m_byteListen, 1, nullptr, &m_ovListen) || GetLastError() == ERROR_IO_PENDING) {
            m_bListenPending = true;
            return;
        }
        if (IsDeviceGone(GetLastError()))
            m_bGone = true;
    }

    void TryPost()
    {
        std::uint64_t nWaiting = 0;
        std::uint64_t nTaken = 0;
        std::uint32_t nErrors = 0;
        {
            std::lock_guard lock(m_rxMutex);
            nWaiting = m_front.size() + QueuedLocked();
            nTaken = m_nTaken;
            nErrors = m_nErrors;
        }
        // As on POSIX: a message for input that came since the last one, or
        // still waiting after a handler that took some; none for input that
        // a handler left unread.
        const bool bTookSome = nTaken != m_nTakenAtPost;
        const bool bNew = nWaiting > 0 && (bTookSome || nWaiting > m_nWaitingAtPost);
        const std::uint32_t nMask = m_nMask.load();
        std::uint32_t nEvents = 0;
        if (bNew && (nMask & EVENT_RXCHAR))
            nEvents |= EVENT_RXCHAR;
        if ((nErrors & LINE_ERRORS) && (nMask & EVENT_ERR))
            nEvents |= EVENT_ERR;
        if ((nErrors & CE_BREAK) && (nMask & EVENT_BREAK))
            nEvents |= EVENT_BREAK;
        if (nEvents == 0 || !m_post)
            return;
        {
            std::lock_guard lock(m_rxMutex);
            m_nErrors = 0;
        }
        m_nTakenAtPost = nTaken;
        m_nWaitingAtPost = nWaiting;
        m_bAwaiting = true;
        m_post(nEvents, nErrors & 0xFFFF);
    }

    void Loop()
    {
        for (;;) {
            bool bPending;
            {
                std::lock_guard lock(m_rxMutex);
                ArmLocked();
                bPending = m_bListenPending;
            }
            const HANDLE handles[2] = {m_hWake, m_hListenDone};
            WaitForMultipleObjects(bPending ? 2 : 1, handles, FALSE, INFINITE);
            if (m_bStop.load())
                break;
            bool bGone;
            {
                std::lock_guard lock(m_rxMutex);
                HarvestLocked();
                bGone = m_bGone;
            }
            if (m_bDelivered.exchange(false))
                m_bAwaiting = false;
            // Input that can still be read goes out before the end.
            if (!m_bAwaiting)
                TryPost();
            if (bGone) {
                m_pVanished->store(true);
                break;
            }
        }
        std::lock_guard lock(m_rxMutex);
        if (m_bListenPending) {
            // The byte buffer and the OVERLAPPED must outlive the read.
            CancelIoEx(m_hPort, &m_ovListen);
            DWORD nGot = 0;
            if (GetOverlappedResult(m_hPort, &m_ovListen, &nGot, TRUE) && nGot == 1)
                m_front.push_back(m_byteListen);
            m_bListenPending = false;
        }
    }
};

CComPort::CComPort() = default;

CComPort::~CComPort()
{
    Close();
}

long CComPort::Open(const std::string& strDevice)
{
    if (m_pState)
        return EBUSY;
    const std::wstring strWide = WideFromUtf8(strDevice);
    if (strWide.empty())
        return ENOENT;
    // Share mode 0: no other program opens the port while we hold it.
    const HANDLE hPort = CreateFileW(strWide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
    if (hPort == INVALID_HANDLE_VALUE) {
        const DWORD nError = GetLastError();
        // A port that another program holds answers "access denied".
        if (nError == ERROR_ACCESS_DENIED || nError == ERROR_SHARING_VIOLATION || nError == ERROR_BUSY)
            return EBUSY;
        return ErrnoFromWin32(nError);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(hPort) != FILE_TYPE_CHAR || !GetCommState(hPort, &dcb)) {
        CloseHandle(hPort);
        return ENOTTY;
    }
    // Raw: binary, no flow control, no character replaced or dropped, DTR and RTS raised.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    // All time-outs zero: a read ends when its bytes are there, a write when all went;
    // Read asks only for what is queued, Write bounds its own wait.
    COMMTIMEOUTS timeouts{};
    if (!SetCommState(hPort, &dcb) || !SetCommTimeouts(hPort, &timeouts)) {
        const long nError = ErrnoFromWin32(GetLastError());
        CloseHandle(hPort);
        return nError;
    }
    auto pState = std::make_shared<CState>();
    pState->m_hPort = hPort;
    pState->m_hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pState->m_hListenDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pState->m_hReadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pState->m_hWriteDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pState->m_hCancelWrite = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pState->m_hWake || !pState->m_hListenDone || !pState->m_hReadDone || !pState->m_hWriteDone ||
        !pState->m_hCancelWrite) {
        const long nError = ErrnoFromWin32(GetLastError());
        CloseHandle(hPort);
        return nError != 0 ? nError : ENOMEM;
    }
    m_bVanished.store(false);
    pState->m_pVanished = &m_bVanished;
    m_pState = std::move(pState);
    return 0;
}

bool CComPort::IsOpen() const
{
    return m_pState != nullptr;
}

void CComPort::Close()
{
    if (!m_pState)
        return;
    CancelWrites();
    if (m_pState->m_thread.joinable()) {
        m_pState->m_bStop.store(true);
        SetEvent(m_pState->m_hWake);
        m_pState->m_thread.join();
    }
    CloseHandle(m_pState->m_hPort);
    m_pState->m_hPort = INVALID_HANDLE_VALUE;
    m_pState.reset();
    m_bVanished.store(false);
}

long CComPort::StartListener(std::uint32_t nMask, PostFn post)
{
    if (!m_pState)
        return EBADF;
    m_pState->m_nMask.store(nMask);
    m_pState->m_post = std::move(post);
    CState* pState = m_pState.get();
    try {
        m_pState->m_thread = std::thread([pState] { pState->Loop(); });
    } catch (const std::system_error& e) {
        // std::thread reports no other way.
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

void CComPort::SetEventMask(std::uint32_t nMask)
{
    if (!m_pState)
        return;
    m_pState->m_nMask.store(nMask);
    SetEvent(m_pState->m_hWake);
}

std::function<void()> CComPort::DeliveredFn() const
{
    std::shared_ptr<CState> pState = m_pState;
    return [pState] {
        if (!pState)
            return;
        pState->m_bDelivered.store(true);
        SetEvent(pState->m_hWake);
    };
}

bool CComPort::IsVanished() const
{
    return m_bVanished.load();
}

long CComPort::SetLineFormat(unsigned nBaud, unsigned nDataBits, unsigned nParity, unsigned nStopBits)
{
    if (!m_pState)
        return EBADF;
    if (!IsKnownRate(nBaud) || nDataBits < 5 || nDataBits > 8 || nParity > 4 || nStopBits > 2)
        return EINVAL;
    // One and a half stop bits only with 5 data bits, two never with them, as a UART makes them.
    if ((nStopBits == 1 && nDataBits != 5) || (nStopBits == 2 && nDataBits == 5))
        return EINVAL;
    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(m_pState->m_hPort, &before))
        return ErrnoFromWin32(GetLastError());
    DCB want = before;
    static constexpr BYTE PARITIES[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    static constexpr BYTE STOP_BITS[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    want.BaudRate = nBaud;
    want.ByteSize = static_cast<BYTE>(nDataBits);
    want.Parity = PARITIES[nParity];
    want.StopBits = STOP_BITS[nStopBits];
    want.fParity = nParity != 0;
    DCB after{};
    after.DCBlength = sizeof after;
    // What the driver did not keep (a pty has no parity) is refused, and the old setting stays.
    if (!SetCommState(m_pState->m_hPort, &want) || !GetCommState(m_pState->m_hPort, &after) ||
        after.BaudRate != want.BaudRate || after.ByteSize != want.ByteSize || after.Parity != want.Parity ||
        after.StopBits != want.StopBits) {
        SetCommState(m_pState->m_hPort, &before);
        return EINVAL;
    }
    return 0;
}

long CComPort::SetHandshake(int nMode)
{
    if (!m_pState)
        return EBADF;
    if (nMode < 0 || nMode > 2)
        return EINVAL;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_pState->m_hPort, &dcb))
        return ErrnoFromWin32(GetLastError());
    // Mode 0 leaves DTR and RTS where SetDtr and SetRts put them.
    dcb.fOutxCtsFlow = nMode == 1;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = m_pState->m_bDtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = nMode == 1 ? RTS_CONTROL_HANDSHAKE
                                 : (m_pState->m_bRts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    dcb.fOutX = nMode == 2;
    dcb.fInX = nMode == 2;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!SetCommState(m_pState->m_hPort, &dcb))
        return EINVAL;
    return 0;
}

long CComPort::SetRts(bool bOn)
{
    if (!m_pState)
        return EBADF;
    if (!EscapeCommFunction(m_pState->m_hPort, bOn ? SETRTS : CLRRTS))
        return ErrnoFromWin32(GetLastError());
    m_pState->m_bRts = bOn;
    return 0;
}

long CComPort::SetDtr(bool bOn)
{
    if (!m_pState)
        return EBADF;
    if (!EscapeCommFunction(m_pState->m_hPort, bOn ? SETDTR : CLRDTR))
        return ErrnoFromWin32(GetLastError());
    m_pState->m_bDtr = bOn;
    return 0;
}

long CComPort::Read(void* pBuffer, unsigned nSize, unsigned& nCount)
{
    nCount = 0;
    if (!m_pState)
        return EBADF;
    CState& state = *m_pState;
    auto* pTo = static_cast<unsigned char*>(pBuffer);
    std::lock_guard lock(state.m_rxMutex);
    // The listener's pending read is ahead of the bytes queued: under Wine
    // the queue shows them before that read has completed with the first.
    // A read of our own then would take the bytes after it first.
    if (state.m_bListenPending && state.QueuedLocked() > 0)
        WaitForSingleObject(state.m_hListenDone, READ_BOUND_MS);
    state.HarvestLocked();
    while (nCount < nSize && !state.m_front.empty()) {
        pTo[nCount++] = state.m_front.front();
        state.m_front.pop_front();
    }
    long nError = 0;
    // Counted now: what the queue holds came after every byte taken above.
    const bool bFirstInLine = state.m_front.empty() && !state.m_bListenPending;
    const DWORD nWant = bFirstInLine ? std::min<DWORD>(nSize - nCount, state.QueuedLocked()) : 0;
    if (nWant > 0) {
        ResetEvent(state.m_hReadDone);
        OVERLAPPED ov{};
        ov.hEvent = state.m_hReadDone;
        DWORD nGot = 0;
        if (!ReadFile(state.m_hPort, pTo + nCount, nWant, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            nError = GetLastError();
        } else {
            if (WaitForSingleObject(state.m_hReadDone, READ_BOUND_MS) != WAIT_OBJECT_0)
                CancelIoEx(state.m_hPort, &ov);
            if (!GetOverlappedResult(state.m_hPort, &ov, &nGot, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED)
                nError = GetLastError();
        }
        nCount += nGot;
    }
    state.m_nTaken += nCount;
    if (nError != 0)
        return IsDeviceGone(nError) ? EIO : ErrnoFromWin32(nError);
    return 0;
}

long CComPort::Write(const unsigned char* pData, unsigned nLength, unsigned& nWritten, Clock::duration stall)
{
    nWritten = 0;
    if (!m_pState)
        return EBADF;
    CState& state = *m_pState;
    auto deadline = Clock::now() + stall;
    while (nWritten < nLength) {
        ResetEvent(state.m_hWriteDone);
        OVERLAPPED ov{};
        ov.hEvent = state.m_hWriteDone;
        if (!WriteFile(state.m_hPort, pData + nWritten, nLength - nWritten, nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            const DWORD nError = GetLastError();
            return IsDeviceGone(nError) ? EIO : ErrnoFromWin32(nError);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const HANDLE handles[2] = {state.m_hWriteDone, state.m_hCancelWrite};
        const DWORD nWait =
            WaitForMultipleObjects(2, handles, FALSE, left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
        if (nWait != WAIT_OBJECT_0)
            CancelIoEx(state.m_hPort, &ov);
        DWORD nDone = 0;
        const BOOL bDone = GetOverlappedResult(state.m_hPort, &ov, &nDone, TRUE);
        const DWORD nError = bDone ? 0 : GetLastError();
        nWritten += nDone;
        if (nDone > 0)
            deadline = Clock::now() + stall;
        if (nWait == WAIT_OBJECT_0 + 1)
            return ECANCELED;
        if (nError != 0 && nError != ERROR_OPERATION_ABORTED)
            return IsDeviceGone(nError) ? EIO : ErrnoFromWin32(nError);
        if (nWait != WAIT_OBJECT_0 && nDone == 0)
            return ETIMEDOUT;
    }
    return 0;
}

void CComPort::CancelWrites()
{
    if (m_pState)
        SetEvent(m_pState->m_hCancelWrite);
}
