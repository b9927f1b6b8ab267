// The receive path: everything the board sends enters here, on the GUI thread,
// one serial event message at a time; or, during a quiet transfer in the
// reply-driven pace, on the engine's own thread, which the listener wakes
// at each arrival instead of posting a message (direct reading): the reply
// then goes from the read to the step that answers it with no hop between.
// Either way one reader at a time (m_rxReadLock), so that bursts enter the
// accumulator in the order they were read.
#include "Programmer.h"

namespace {
constexpr unsigned READ_SIZE = 100;
// Reads per serial event: however fast text comes, one event returns to the
// GUI thread's loop after this many. The listener posts the next event for
// what is left once this one has been handled (SerialListener.h).
constexpr unsigned READS_PER_EVENT = 8;
constexpr char16_t BANNER[] = u"[BTL-ZR]";
constexpr char16_t PROMPT[] = u":>";
// The banner's first five characters go; "ZR]" stays at the front.
constexpr std::size_t BANNER_DROP_EXTRA = 5;
// The accumulator keeps the newest CProgrammer::RX_BUFFER_LIMIT characters: in
// the states that leave received text untouched (waiting for the banner or a
// command) a chatty line would grow it for as long as the tool runs. The bound
// is far above what a line at any real speed brings while a scan waits (115200
// baud into a 1300 ms pause is about 15 KB), so only a flood beyond any line
// speed meets it; where a reply scan still needed the text, that is recorded,
// and the scan ends in Error instead of missing a reply. Detection runs on
// each burst before the trim, and both patterns are far shorter than what is
// kept.

// The states whose scan consumes the accumulator from its front: the
// download's waits, and the line step that goes on into one.
bool ScanNeedsWholeText(int eState)
{
    return ProgIsTransferWait(eState) || ProgIsLineStep(eState);
}
}  // namespace

LRESULT CProgrammer::OnSerialEvent(WPARAM wParam)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::OnSerialEvent");
    if ((wParam & 0xFFFF & EV_RXCHAR) == 0)
        return 0;

    {
        // Held across the echo: on this thread a log append waits for no one.
        std::lock_guard<std::mutex> reader(m_rxReadLock);
        ReadBursts();
    }
    // Reply-driven: the engine looks at what came now, not at the next tick.
    if (m_bReplyDriven)
        WakeEngine();
    return 0;
}

bool CProgrammer::ReadDirect()
{
    // On and off only on this thread, and only while quiet: no echo is made
    // here, so nothing waits for the GUI thread while the reader's lock is held.
    if (!m_bDirectRead || !m_bQuietRx)
        return false;
    std::lock_guard<std::mutex> reader(m_rxReadLock);
    return ReadBursts();
}

bool CProgrammer::ReadBursts()
{
    for (unsigned nRead = 0; nRead < READS_PER_EVENT; ++nRead) {
        unsigned char buffer[READ_SIZE];
        unsigned nCount = 0;
        m_serial.Read(buffer, READ_SIZE, &nCount);  // a failed read counts 0
        if (nCount == 0) {
            // Woken for input that a read finds gone: the flag still says it came.
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDataReceived = 1;
            return false;
        }
        OnBytesReceived(buffer, nCount);
        if (nCount != READ_SIZE)
            return false;
    }
    return true;
}

std::chrono::steady_clock::time_point CProgrammer::GetLastReceiveTime() const
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_nLastRxNs.load()));
}

void CProgrammer::OnBytesReceived(const unsigned char* pBytes, unsigned nCount)
{
    WString strBurst;
    strBurst.reserve(nCount);
    for (unsigned i = 0; i < nCount; ++i) {
        if (pBytes[i] != 0)
            strBurst += static_cast<char16_t>(pBytes[i]);
    }

    if (m_trace.IsOn())
        m_trace.Line("rx", EscapeWireText(Widen(std::string_view(reinterpret_cast<const char*>(pBytes), nCount))));
    // The echo goes before the flags change, and outside the guard: it waits
    // for nothing here, but a step must never wait for it.
    if (!m_bQuietRx)
        LogAppend(strBurst);
    bool bBanner = false;
    bool bPrompt = false;

    {
        // One burst is one unit against one state-machine step.
        std::lock_guard<std::mutex> guard(m_lock);
        m_strRxBuffer += strBurst;
        const std::size_t nBanner = m_strRxBuffer.find(BANNER);
        if (nBanner != WString::npos) {
            m_strRxBuffer.erase(0, nBanner + BANNER_DROP_EXTRA);
            m_bBootloaderFound = 1;
            m_bPrompt = 0;
            bBanner = true;
        }
        if (m_strRxBuffer.find(PROMPT) != WString::npos) {
            bPrompt = !m_bPrompt;
            m_bPrompt = 1;
        }
        if (m_eState == PROG_STATE_WAIT_FOR_PROMPT) {
            // A ":" that ends the burst may be the first half of the prompt:
            // it stays, so that a ">" in the next read completes it.
            const bool bColonAtEnd = !m_strRxBuffer.empty() && m_strRxBuffer.back() == u':';
            m_strRxBuffer.clear();
            if (bColonAtEnd)
                m_strRxBuffer.push_back(u':');
        }
        if (m_strRxBuffer.size() > RX_BUFFER_LIMIT) {
            m_strRxBuffer.erase(0, m_strRxBuffer.size() - RX_BUFFER_LIMIT);
            if (ScanNeedsWholeText(m_eState))
                m_bRxOverflow = 1;
        }
        NoteRxSinceProgress(strBurst);
        m_bDataReceived = 1;
    }
    // Any byte, a zero byte too, is a sign of life for the silence limit.
    ++m_nRxBursts;
    m_nLastRxNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
    if (bBanner && m_trace.IsOn())
        m_trace.Line("flag", "banner seen");
    if (bPrompt && m_trace.IsOn())
        m_trace.Line("flag", "prompt seen");
}

void CProgrammer::ConnectToBootloader()
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::ConnectToBootloader");
    if (RefuseWriteBesideTransfer(u"Connect request"))
        return;
    LogAppend(u"Connect to bootloader...\r\n");
    if (m_trace.IsOn())
        m_trace.Line("tx", "CON");
    m_serial.WriteString(u"CON");
}
