// Finds the two ways of waking the board in the received byte stream: the
// 32-byte reset frame and the connect request "CON". Bytes are fed one at a
// time, so a frame may arrive in any number of pieces and after any noise.
//
// A frame is recognised by its fixed lead-in and header (16 C0 01 71 73 00)
// and its line end (0D 0A) at offsets 30 and 31; its CRC-16/X-25 over offsets
// 2 to 27, stored high byte first, is then checked, then its body (B0 and
// twenty zeros), then the unit number. Not locked: its owner serialises access.
#pragma once

#include <array>
#include <cstdint>

enum class EScanEvent {
    NONE,
    RESET,              // a valid frame for this unit
    CONNECT,            // "CON"
    FRAME_BAD_CRC,
    FRAME_BAD_BODY,
    FRAME_OTHER_UNIT,
};

class CResetScanner {
public:
    static constexpr std::size_t FRAME_SIZE = 32;

    explicit CResetScanner(int nUnit);
    virtual ~CResetScanner() = default;

    EScanEvent OnByte(std::uint8_t nByte);
    void Clear();  // forget bytes seen so far

    // Of the last frame reported.
    int FrameUnit() const { return m_nFrameUnit; }
    std::uint16_t FrameCrc() const { return m_nFrameCrc; }
    std::uint16_t ExpectedCrc() const { return m_nExpectedCrc; }

private:
    EScanEvent CheckFrame();

    int m_nUnit;
    std::array<std::uint8_t, FRAME_SIZE> m_window;  // the last bytes, oldest first
    std::size_t m_nFill;
    int m_nFrameUnit;
    std::uint16_t m_nFrameCrc;
    std::uint16_t m_nExpectedCrc;
};
