// What the bench tests of quorvane-cli share: a simulated board on its
// pseudo-terminal with a record of every byte it received, images written
// for a test, and the words of a failed run for the test's message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliProcess.h"
#include "HexGen.h"
#include "HexWriter.h"

inline bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

inline std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(strText.substr(nStart, nEnd - nStart));
    if (nStart < strText.size())
        lines.push_back(strText.substr(nStart));
    return lines;
}

class CliBenchTest : public ::testing::Test {
protected:
    // The simulator, recording what it receives in board.rx.
    void StartSim(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--verbose", "--record", m_dir.Path("board.rx")});
        ASSERT_TRUE(m_sim.Start(args, m_dir.Path("sim.trace"))) << "backplane-sim did not start";
    }
    // What reached the board so far.
    std::string BoardReceived() const { return CTempDir::Read(m_dir.Path("board.rx")); }

    // An image of nBytes pattern bytes, 16 a record, CR LF line ends; its lines in lines.
    std::string WriteImage(const std::string& strName, std::size_t nBytes, std::vector<std::string>& lines)
    {
        lines = HexRecords(0, PatternBytes(nBytes, static_cast<std::uint32_t>(nBytes)), 16);
        std::string strText;
        for (const std::string& strLine : lines)
            strText += strLine + "\r\n";
        return m_dir.Write(strName, strText);
    }

    CTempDir m_dir;
    CSimProcess m_sim;
};
