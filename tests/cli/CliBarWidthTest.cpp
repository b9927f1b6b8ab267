// The progress bar in a terminal of any width: it never reaches the last
// column (a redraw would wrap into a new line), keeps what matters most when
// room is short, and is redrawn when the terminal changes its width.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "CliProgress.h"

namespace {

SProgressSample Sample(int nSent, int nTotal, double dElapsed, const char* szCommand = "flash")
{
    SProgressSample s;
    s.strCommand = szCommand;
    s.nSent = nSent;
    s.nTotal = nTotal;
    s.nPercent = nTotal ? static_cast<int>(static_cast<long long>(nSent) * 100 / nTotal) : 0;
    s.dElapsed = dElapsed;
    return s;
}

TEST(CliBarWidthTest, NeverReachesTheLastColumnAndKeepsThePercentage)
{
    const SProgressSample samples[] = {Sample(0, 386, 0.0), Sample(200, 386, 1.0),
                                       Sample(1234567, 9999999, 3600.0, "eeprom"), Sample(386, 386, 0.8)};
    for (const SProgressSample& s : samples) {
        for (int nWidth = 1; nWidth <= 160; ++nWidth) {
            const std::string strBar = CCliProgress::FormatBar(s, nWidth);
            EXPECT_LE(static_cast<int>(strBar.size()), nWidth - 1) << nWidth << ": " << strBar;
            const std::string strPercent = std::to_string(s.nPercent) + " %";
            if (nWidth > static_cast<int>(strPercent.size()) + 4) {
                EXPECT_NE(strBar.find(strPercent), std::string::npos) << nWidth << ": " << strBar;
            }
        }
    }
    // Room enough: every figure; a narrow terminal: the bar and percentage before the rate.
    EXPECT_NE(CCliProgress::FormatBar(Sample(200, 386, 1.0), 80).find("200/386 lines  200 lines/s  0:01 left"),
              std::string::npos);
    const std::string strNarrow = CCliProgress::FormatBar(Sample(200, 386, 1.0), 40);
    EXPECT_EQ(strNarrow.find("flash ["), 0u) << strNarrow;
    EXPECT_EQ(strNarrow.find("lines/s"), std::string::npos) << strNarrow;
}

// Standard error on a real terminal whose width the test sets.
class CTerminal {
public:
    CTerminal()
    {
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 20;
        openpty(&m_nMaster, &m_nSlave, nullptr, nullptr, &ws);
        fcntl(m_nMaster, F_SETFL, O_NONBLOCK);
        m_pOut = fdopen(m_nSlave, "w");
    }
    ~CTerminal()
    {
        std::fclose(m_pOut);
        close(m_nMaster);
    }
    std::FILE* Out() { return m_pOut; }
    void SetWidth(int nColumns)
    {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(nColumns);
        ws.ws_row = 20;
        ioctl(m_nMaster, TIOCSWINSZ, &ws);
    }
    std::string Take()
    {
        std::string strText;
        char buffer[4096];
        pollfd fd{m_nMaster, POLLIN, 0};
        while (poll(&fd, 1, 50) > 0) {
            const ssize_t n = read(m_nMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            strText.append(buffer, static_cast<std::size_t>(n));
        }
        return strText;
    }

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::FILE* m_pOut = nullptr;
};

TEST(CliBarWidthTest, ARedrawFollowsTheTerminalsWidthEvenWhileTheDownloadStandsStill)
{
    CTerminal terminal;
    CCliProgress progress(EProgressOutput::BAR, terminal.Out());
    progress.Update(Sample(100, 386, 1.0));
    EXPECT_NE(terminal.Take().find("lines/s"), std::string::npos);

    // The same figures: nothing to redraw while the width stays.
    progress.Update(Sample(100, 386, 2.0));
    EXPECT_EQ(terminal.Take(), "");

    terminal.SetWidth(30);
    progress.Update(Sample(100, 386, 3.0));
    const std::string strRedrawn = terminal.Take();
    ASSERT_FALSE(strRedrawn.empty());
    // "\r", the bar, "\033[K": what lies between fits 29 columns.
    const std::size_t nStart = strRedrawn.rfind('\r') + 1;
    const std::size_t nEnd = strRedrawn.find("\033[K", nStart);
    ASSERT_NE(nEnd, std::string::npos) << strRedrawn;
    EXPECT_LE(nEnd - nStart, 29u) << strRedrawn;
    EXPECT_EQ(strRedrawn.find('\n'), std::string::npos);
}

}  // namespace
