// The reset frame that sends the backplane into its bootloader.
#include <cstdint>

#include "Crc16.h"
#include "Programmer.h"

void CProgrammer::ResetBackplane(int nUnitNr)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::ResetBackplane");
    if (RefuseWriteBesideTransfer(u"Reset frame"))
        return;
    std::uint8_t frame[32] = {};
    frame[0] = 0x16;  // SYN
    frame[1] = 0xC0;  // BOF
    frame[2] = 0x01;  // SOM, first byte under the CRC
    frame[3] = 0x71;
    frame[4] = 0x73;
    frame[5] = 0x00;
    frame[6] = static_cast<std::uint8_t>(nUnitNr & 0xFF);
    frame[7] = 0xB0;

    std::uint32_t crc = 0;
    Crc16Init(crc);
    Crc16Update(crc, frame + 2, 26);
    Crc16Final(crc);
    // High byte first, unlike HDLC framing.
    frame[28] = static_cast<std::uint8_t>((crc >> 8) & 0xFF);
    frame[29] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[30] = 0x0D;
    frame[31] = 0x0A;

    LogAppend(u"Reset backplane...\r\n");
    if (m_trace.IsOn()) {
        std::string strHex = "reset frame";
        for (std::uint8_t b : frame) {
            static const char HEX[] = "0123456789ABCDEF";
            strHex += ' ';
            strHex += HEX[b >> 4];
            strHex += HEX[b & 0xF];
        }
        m_trace.Line("tx", strHex);
    }
    m_serial.Write(frame, sizeof frame);
}
