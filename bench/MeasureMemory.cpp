// Peak resident memory of a short download and of a very long one, with the
// resident set traced while the long one runs.
#include <cstdio>
#include <vector>

#include "BenchMeasures.h"
#include "HexImage.h"

namespace {

// Writes an image, runs one download with the resident set traced, and deletes the image whether
// or not the run succeeded. A window of 0 means that the download is not to be cut short.
bool MemoryRun(const SBenchOptions& options, const std::string& strKey, int nLines, int nWindowMs,
               SScenarioResult& result, CBenchReport& report)
{
    const std::string strFile = options.strWork + "/" + strKey + ".hex";
    SHexImageInfo info;
    if (!WriteHexImage(strFile, nLines, 16, info))
        return false;
    Progress("memory: %d-line download%s ...", nLines,
             nWindowMs > 0 ? (", cut after " + std::to_string(nWindowMs / 1000) + " s").c_str() : "");
    SScenario scenario;
    scenario.strName = strKey;
    scenario.driveArgs = {"--connect", "--flash", strFile, "--rss-trace"};
    if (nWindowMs > 0) {
        scenario.driveArgs.push_back("--max-ms");
        scenario.driveArgs.push_back(std::to_string(nWindowMs));
    } else {
        scenario.driveArgs.push_back("--max-ms");
        // Without a window the limit is four hours, 14,400,000 ms, so that an ordinary download
        // ends by itself first.
        scenario.driveArgs.push_back(std::to_string(4 * 3600 * 1000));
    }
    // A minute on top of the expected time: a window of 600000 ms gives 660 s, and 4000 lines
    // without a window give 70 s.
    scenario.timeout = std::chrono::seconds(60 + (nWindowMs > 0 ? nWindowMs / 1000 : nLines / 400));
    result = RunScenario(options.strWork, scenario);
    std::remove(strFile.c_str());
    if (!result.bOk)
        return Fail(report, strKey, result);
    return true;
}

// RSS growth per 100,000 lines sent over the second half of the lines sent:
// by then the count of the whole file and the first lines' set-up lie behind.
double RssGrowthPer100k(const std::vector<SRssSample>& rss)
{
    // Samples from before the first line went out are dropped, since they show the start-up and
    // not the sending.
    std::vector<SRssSample> sending;
    for (const SRssSample& s : rss) {
        if (s.nLinesSent > 0)
            sending.push_back(s);
    }
    // Too few samples for a trend. The 0 then means not measured rather than no growth.
    if (sending.size() < 4)
        return 0;
    const SRssSample& last = sending.back();
    // Ends up at the first sample with at least half of the final line count: if 200,000 lines
    // were sent, the first one at 100,000 or more. It points into sending, which must not change
    // from here on.
    const SRssSample* pMid = &sending.front();
    for (const SRssSample& s : sending) {
        if (s.nLinesSent * 2 >= last.nLinesSent) {
            pMid = &s;
            break;
        }
    }
    const int nLines = last.nLinesSent - pMid->nLinesSent;
    // Growth of 50 KiB over 200,000 lines gives 25. The cast comes first, so the product and the
    // division are done in floating point; no lines between the two samples gives 0.
    return nLines > 0 ? static_cast<double>(last.nKib - pMid->nKib) * 100000 / nLines : 0;
}

std::string RssTrace(const std::vector<SRssSample>& rss)
{
    std::string strOut = "[";
    // Every sample up to 400, then evenly thinned: the JSON stays small.
    const std::size_t nStep = rss.size() > 400 ? rss.size() / 400 : 1;
    // The step is a whole number, so it stays 1 up to 799 samples; 800 give a step of 2 and 400
    // entries.
    for (std::size_t i = 0; i < rss.size(); i += nStep) {
        if (strOut.size() > 1)
            strOut += ", ";
        strOut += "[" + std::to_string(rss[i].nMs) + ", " + std::to_string(rss[i].nKib) + ", " +
                  std::to_string(rss[i].nLinesSent) + "]";
    }
    return strOut + "]";
}

}  // namespace

// Compares the peak of a short download with that of a long one: if memory does not depend on the
// number of lines, the two lie within 1 MiB. The long run is not started when the short one fails.
bool Memory(const SBenchOptions& options, CBenchReport& report)
{
    SScenarioResult small;
    SScenarioResult large;
    if (!MemoryRun(options, "memory_small", options.nSmallLines, 0, small, report) ||
        !MemoryRun(options, "memory_large", options.nLargeLines, options.nLargeWindowMs, large, report))
        return false;
    const double dSlope = RssGrowthPer100k(large.rss);
    const std::string strLarge = std::to_string(options.nLargeLines) + "-line download" +
                                 (large.bDownloadEnded ? "" : " (" + std::to_string(large.nLinesSent) + " lines sent)");
    report.Add(Figure("peak RSS, " + std::to_string(options.nSmallLines) + "-line download", small.nPeakRssKib, "KiB",
                      0, "", "", false, false));
    report.Add(Figure("peak RSS, " + strLarge, large.nPeakRssKib, "KiB", 0, "", "", false, false));
    // May be negative when the short run peaked higher, which also meets the limit.
    const double dDiff = static_cast<double>(large.nPeakRssKib - small.nPeakRssKib);
    report.Add(Figure("  difference", dDiff, "KiB", 1024, "1 MiB", "<= 1", true, dDiff <= 1024));
    report.Add(Figure("  RSS growth per 100,000 lines (2nd half)", dSlope, "KiB", 1024, "1 MiB", "(trend)", false, false));
    CJsonObject details;
    details.Add("small_peak_rss_kib", small.nPeakRssKib)
        .Add("large_peak_rss_kib", large.nPeakRssKib)
        .Add("large_lines_total", large.nLinesTotal)
        .Add("large_lines_sent", large.nLinesSent)
        .Add("large_download_ended", large.bDownloadEnded ? 1 : 0)
        .Add("large_status", large.nStatus)
        .Add("large_elapsed_s", large.dElapsedS)
        .Add("rss_growth_per_100k_lines_kib", dSlope)
        .Add("large_rss_trace_ms_kib_lines", RssTrace(large.rss))
        .Add("small_rss_trace_ms_kib_lines", RssTrace(small.rss));
    report.Details().Add("memory", details.Text());
    // Rests on the short run's status alone, because the long one may have been cut by its window.
    return small.nStatus == 103;
}
