// The receive path: everything the board sends enters here, on the GUI thread,
// one serial event message at a time.
#include "Programmer.h"

namespace {
constexpr unsigned READ_SIZE = 100;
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

// The states whose scan consumes the accumulator from its front.
bool ScanNeedsWholeText(int eState)
{
    return eState == PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY || eState == PROG_STATE_EEPROM_LOADER_WAIT4REPLY ||
           eState == PROG_STATE_START_FLASH_LOADER_WAIT4REPLY || eState == PROG_STATE_FLASH_LOADER_WAIT4REPLY ||
           eState == PROG_STATE_EEPROM_LOADER || eState == PROG_STATE_FLASH_LOADER;
}
}  // namespace

LRESULT CProgrammer::OnSerialEvent(WPARAM wParam)
{
    if ((wParam & 0xFFFF & EV_RXCHAR) == 0)
        return 0;

    for (;;) {
        unsigned char buffer[READ_SIZE];
        unsigned nCount = 0;
        m_serial.Read(buffer, READ_SIZE, &nCount);  // a failed read counts 0
        if (nCount == 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDataReceived = 1;
            break;
        }

        WString strBurst;
        strBurst.reserve(nCount);
        for (unsigned i = 0; i < nCount; ++i) {
            if (buffer[i] != 0)
                strBurst += static_cast<char16_t>(buffer[i]);
        }

        // The echo goes before the flags change, and outside the guard: it waits
        // for nothing here, but a step must never wait for it.
        if (!m_bQuietRx)
            LogAppend(strBurst);

        {
            // One burst is one unit against one state-machine step.
            std::lock_guard<std::mutex> guard(m_lock);
            m_strRxBuffer += strBurst;
            const std::size_t nBanner = m_strRxBuffer.find(BANNER);
            if (nBanner != WString::npos) {
                m_strRxBuffer.erase(0, nBanner + BANNER_DROP_EXTRA);
                m_bBootloaderFound = 1;
                m_bPrompt = 0;
            }
            if (m_strRxBuffer.find(PROMPT) != WString::npos)
                m_bPrompt = 1;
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

        if (nCount != READ_SIZE)
            break;
    }
    return 0;
}

void CProgrammer::ConnectToBootloader()
{
    LogAppend(u"Connect to bootloader...\r\n");
    NoteWriteBesideTransfer();
    m_serial.WriteString(u"CON");
}
