/*
 * Runs a simulator and a client in the same process and gives tests their send-and-expect steps.
 * StartSim comes first, as the other steps use the client it opens. Ask waits for a known ending,
 * Unanswered waits out a fixed silence, and SendLines holds each line back until the one before is
 * answered.
 */
#include "SimFixture.h"

std::string ResetFrame(std::uint8_t nUnit, std::uint16_t nCrc)
{
    // The character list keeps the zero byte, where a string literal would end. With 20 zeros, the
    // CRC high byte first and CR LF, the frame has 32 bytes.
    std::string strFrame = {'\x16', '\xC0', '\x01', '\x71', '\x73', '\x00', static_cast<char>(nUnit), '\xB0'};
    strFrame.append(20, '\0');
    strFrame += static_cast<char>(nCrc >> 8);
    strFrame += static_cast<char>(nCrc & 0xFF);
    strFrame += "\r\n";
    return strFrame;
}

std::string ResetFrameUnit0() { return ResetFrame(0, 0x67F3); }
std::string ResetFrameUnit4() { return ResetFrame(4, 0xD2A5); }

void CSimFixture::TearDown()
{
    m_client.Close();
    if (m_pSim)
        m_pSim->Stop();
}

void CSimFixture::StartSim(const CSimOptions& options)
{
    m_pSim = std::make_unique<CBackplaneSim>(options, [this](const std::string& strText) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_diagnostics.push_back(strText);
    });
    std::string strError;
    ASSERT_TRUE(m_pSim->Start(strError)) << strError;
    ASSERT_TRUE(m_client.Open(m_pSim->SlavePath())) << m_pSim->SlavePath();
}

void CSimFixture::Wake()
{
    ASSERT_EQ(Ask("CON", "[BTL-ZR]\r\n:>"), "[BTL-ZR]\r\n:>");
}

std::string CSimFixture::Ask(const std::string& strSend, const std::string& strEnd)
{
    m_client.Write(strSend);
    return m_client.ReadUntil(strEnd, REPLY_TIMEOUT);
}

std::string CSimFixture::Unanswered(const std::string& strSend)
{
    m_client.Write(strSend);
    return m_client.ReadFor(SILENCE);
}

std::vector<std::string> CSimFixture::SendLines(const std::vector<std::string>& lines, const std::string& strLineEnd)
{
    std::vector<std::string> replies;
    for (const std::string& strLine : lines) {
        m_client.Write(strLine + strLineEnd);
        replies.push_back(m_client.ReadUntil(IsCompleteLineReply, REPLY_TIMEOUT));
    }
    return replies;
}

std::vector<std::string> CSimFixture::Diagnostics()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_diagnostics;
}

bool IsCompleteLineReply(const std::string& strReply)
{
    if (strReply.empty())
        return false;
    // "OK" may arrive in pieces, so an "O" alone has to wait for the prompt; other replies are
    // complete with their first character.
    if (strReply[0] == 'O')
        return strReply == "OK\r\n:>";
    return true;
}
