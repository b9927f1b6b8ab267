// The two forms of the download progress on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CliProgress.h"

namespace {

// Checks CCliProgress in both its output forms by the text it produces. Sample builds each input,
// rounding the percentage down to a whole number and giving 0 for a total of 0. The tests of a
// whole run pass samples through Update and then End into the memory stream that CProgressCapture
// holds, while the bar's layout is checked directly on the string from FormatBar.
SProgressSample Sample(int nSent, int nTotal, double dElapsed, const char* szStatus = "...")
{
    SProgressSample s;
    s.strCommand = "flash";
    s.strFile = "image.hex";
    s.nSent = nSent;
    s.nTotal = nTotal;
    s.nPercent = nTotal ? nSent * 100 / nTotal : 0;
    s.strStatus = szStatus;
    s.strAction = "- Programming flash " + std::to_string(nSent > 0 ? nSent - 1 : 0);
    s.dElapsed = dElapsed;
    return s;
}

// What a progress writes into a memory stream.
class CProgressCapture {
public:
    explicit CProgressCapture(EProgressOutput eOutput)
        : m_pStream(open_memstream(&m_pBuffer, &m_nSize)), m_progress(eOutput, m_pStream)
    {
    }
    ~CProgressCapture()
    {
        // Closing comes first, since it can still flush text and move the buffer; only then is
        // m_pBuffer final and ours to free.
        std::fclose(m_pStream);
        std::free(m_pBuffer);
    }
    CCliProgress& Progress() { return m_progress; }
    std::string Text()
    {
        // open_memstream brings m_pBuffer and m_nSize up to date only on a flush or close.
        std::fflush(m_pStream);
        return std::string(m_pBuffer, m_nSize);
    }

private:
    // Members initialize in this order, so the buffer and size must stay above the stream that
    // stores into them, and the stream above the progress that takes it.
    char* m_pBuffer = nullptr;
    std::size_t m_nSize = 0;
    std::FILE* m_pStream;
    CCliProgress m_progress;
};

TEST(CliProgressTest, PlainWritesEveryTenPercentOnceInOrder)
{
    CProgressCapture capture(EProgressOutput::PLAIN);
    // 3 and 9 add nothing after "0 %"; 35 brings 10, 20 and 30 at once, its repeat nothing, and 99
    // brings 40 to 90.
    for (int nSent : {0, 3, 9, 35, 35, 99})
        capture.Progress().Update(Sample(nSent, 100, 0.1));
    capture.Progress().End(Sample(100, 100, 1.0, "Ready"));
    EXPECT_EQ(capture.Text(), "0 %\n10 %\n20 %\n30 %\n40 %\n50 %\n60 %\n70 %\n80 %\n90 %\n100 %\n");
}

TEST(CliProgressTest, PlainOfAFailedDownloadStopsWhereItWas)
{
    CProgressCapture capture(EProgressOutput::PLAIN);
    capture.Progress().Update(Sample(0, 50, 0.0));
    // 12 of 50 is 24 %, so End catches up to 20 and stops.
    capture.Progress().End(Sample(12, 50, 1.0, "Error"));
    EXPECT_EQ(capture.Text(), "0 %\n10 %\n20 %\n");
}

TEST(CliProgressTest, BarShowsPercentLinesRateAndTimeLeftWithinTheWidth)
{
    const std::string strBar = CCliProgress::FormatBar(Sample(100, 400, 2.0), 80);
    EXPECT_EQ(strBar.find("flash ["), 0u) << strBar;
    // 100 lines in 2 s make 50 lines/s, and the 300 remaining need 6 s.
    EXPECT_NE(strBar.find("]  25 %  100/400 lines  50 lines/s  0:06 left"), std::string::npos) << strBar;
    EXPECT_LT(strBar.size(), 80u);
    const std::size_t nOpen = strBar.find('[');
    const std::size_t nClose = strBar.find(']');
    const std::string strCells = strBar.substr(nOpen + 1, nClose - nOpen - 1);
    EXPECT_EQ(std::count(strCells.begin(), strCells.end(), '#'), static_cast<long>(strCells.size() / 4));
    EXPECT_EQ(strCells.find_first_not_of("#."), std::string::npos);
    // No rate yet: the time left is unknown, not a division by zero.
    EXPECT_NE(CCliProgress::FormatBar(Sample(0, 400, 0.0), 80).find("-:-- left"), std::string::npos);
}

TEST(CliProgressTest, BarRedrawsInPlaceAndEndsItsLine)
{
    CProgressCapture capture(EProgressOutput::BAR);
    capture.Progress().Update(Sample(0, 10, 0.0));
    capture.Progress().Update(Sample(5, 10, 0.5));
    capture.Progress().End(Sample(10, 10, 1.0, "Ready"));
    const std::string strText = capture.Text();
    // One carriage return for each drawing: two updates and the end.
    EXPECT_EQ(std::count(strText.begin(), strText.end(), '\r'), 3) << strText;
    EXPECT_EQ(std::count(strText.begin(), strText.end(), '\n'), 1) << strText;
    EXPECT_EQ(strText.back(), '\n');
    EXPECT_NE(strText.find("100 %  10/10 lines"), std::string::npos) << strText;
}

}  // namespace
