// A simulator started in-process on its own pty, and a client on the slave.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BackplaneSim.h"
#include "SimClient.h"

using namespace std::chrono_literals;

// Reset frames as the programmer sends them; the CRCs are the known values.
std::string ResetFrame(std::uint8_t nUnit, std::uint16_t nCrc);
std::string ResetFrameUnit0();  // CRC 67F3
std::string ResetFrameUnit4();  // CRC D2A5

constexpr auto REPLY_TIMEOUT = 3000ms;
// Long enough for a reply the simulator would send at once to have arrived.
constexpr auto SILENCE = 150ms;

class CSimFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the simulator and opens the client; fails the test if either fails.
    void StartSim(const CSimOptions& options);
    // "CON" and the banner with its prompt.
    void Wake();
    // Sends bytes and reads until the reply ends with strEnd.
    std::string Ask(const std::string& strSend, const std::string& strEnd);
    // Sends bytes and returns whatever comes back within SILENCE.
    std::string Unanswered(const std::string& strSend);
    // Sends HEX lines one by one, each followed by strLineEnd, and returns the
    // replies, each read until it is complete.
    std::vector<std::string> SendLines(const std::vector<std::string>& lines, const std::string& strLineEnd = "\n");
    std::vector<std::string> Diagnostics();

    std::unique_ptr<CBackplaneSim> m_pSim;
    CSimClient m_client;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_diagnostics;
};

// Whether a reply to a HEX line is complete: one character, or "OK" CR LF ":>".
bool IsCompleteLineReply(const std::string& strReply);
