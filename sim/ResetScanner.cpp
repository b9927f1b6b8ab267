/*
 * Keeps a sliding window of the last 32 bytes and tests it as each byte arrives: first its tail
 * for CON, then, once full, the whole of it as a frame. A recognised event empties the window.
 * CheckFrame also stores the unit and both checksums for the accessors, even for a frame it then
 * rejects.
 */
#include "ResetScanner.h"

#include <algorithm>

#include "Crc16.h"

namespace {

constexpr std::uint8_t LEAD_IN[] = {0x16, 0xC0, 0x01, 0x71, 0x73, 0x00};

}  // namespace

// Kept to one byte like the frame's unit field: 257 answers to unit 1.
CResetScanner::CResetScanner(int nUnit)
    : m_nUnit(nUnit & 0xFF), m_window{}, m_nFill(0), m_nFrameUnit(0), m_nFrameCrc(0), m_nExpectedCrc(0)
{
}

void CResetScanner::Clear() { m_nFill = 0; }

EScanEvent CResetScanner::OnByte(std::uint8_t nByte)
{
    // Dropping one byte at a time tries every alignment, so a frame behind noise still lines up.
    if (m_nFill == FRAME_SIZE) {
        std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
        --m_nFill;
    }
    m_window[m_nFill++] = nByte;

    if (m_nFill >= 3 && m_window[m_nFill - 3] == 'C' && m_window[m_nFill - 2] == 'O' &&
        m_window[m_nFill - 1] == 'N') {
        Clear();
        return EScanEvent::CONNECT;
    }
    if (m_nFill == FRAME_SIZE) {
        const EScanEvent eEvent = CheckFrame();
        if (eEvent != EScanEvent::NONE)
            Clear();  // its bytes must not be found again in a later window
        return eEvent;
    }
    return EScanEvent::NONE;
}

EScanEvent CResetScanner::CheckFrame()
{
    if (!std::equal(std::begin(LEAD_IN), std::end(LEAD_IN), m_window.begin()) ||
        m_window[30] != 0x0D || m_window[31] != 0x0A)
        return EScanEvent::NONE;

    std::uint32_t nCrc = 0;
    Crc16Init(nCrc);
    Crc16Update(nCrc, m_window.data() + 2, 26);
    Crc16Final(nCrc);
    m_nExpectedCrc = static_cast<std::uint16_t>(nCrc & 0xFFFF);
    m_nFrameCrc = static_cast<std::uint16_t>(m_window[28] << 8 | m_window[29]);
    m_nFrameUnit = m_window[6];
    // Tested before body and unit, so a damaged unit byte is reported as a CRC error, not as
    // another unit's frame.
    if (m_nFrameCrc != m_nExpectedCrc)
        return EScanEvent::FRAME_BAD_CRC;
    if (m_window[7] != 0xB0 || std::any_of(m_window.begin() + 8, m_window.begin() + 28,
                                           [](std::uint8_t b) { return b != 0; }))
        return EScanEvent::FRAME_BAD_BODY;
    if (m_nFrameUnit != m_nUnit)
        return EScanEvent::FRAME_OTHER_UNIT;
    return EScanEvent::RESET;
}
