// quorvane-soak: downloads in a row through one programmer against the
// simulated backplane with random faults switched on and off, and starts and
// exits of the operator dialog at random moments; prints its counts.
//
//   quorvane-soak [--downloads N] [--dialog-starts N] [--line-rounds N] [--seed N] [--watchdog SECONDS]
//
// Defaults: 1000 downloads, 200 dialog starts (none when the dialog was not
// built), 40 production-line rounds (gangs of boards flashed by quorvane-cli),
// seed 1, watchdog 90 s. Exit status 0 when every "Ready" image equals
// its file and nothing crashed, hung or ended otherwise than the rules say.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DownloadSoak.h"
#include "LineSoak.h"
#include "QvVersion.h"
#include "SoakSupervisor.h"

#ifdef QV_SOAK_DIALOG
#include <QApplication>

#include "DialogSoak.h"
#endif

namespace {

// A bare program name has no slash and gives ".", the current directory; "/opt/qv/quorvane-soak"
// gives "/opt/qv".
std::string DirOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
}

// "key=value" fields of a line.
std::map<std::string, std::string> Fields(const std::string& strLine)
{
    // Splits at spaces and then at the first '=' of a word: "D 7 faults=2 got=Ready" gives faults
    // "2" and got "Ready", while "D" and "7" are dropped. A value ends at the next space, and a
    // key that comes twice keeps its last value.
    std::map<std::string, std::string> fields;
    std::size_t nPos = 0;
    while (nPos < strLine.size()) {
        std::size_t nEnd = strLine.find(' ', nPos);
        if (nEnd == std::string::npos)
            nEnd = strLine.size();
        const std::string strWord = strLine.substr(nPos, nEnd - nPos);
        const std::size_t nEq = strWord.find('=');
        if (nEq != std::string::npos)
            fields[strWord.substr(0, nEq)] = strWord.substr(nEq + 1);
        nPos = nEnd + 1;
    }
    return fields;
}

// Running counts over the "D" lines. The counters overlap: a Ready download with a bad image is in
// nReady, in nBad and among the unexpected ones at once. nMs sums the times the lines report, not
// the time of the whole run.
struct SDownloadTally {
    int nDownloads = 0, nWithFaults = 0, nFaults = 0, nReady = 0, nGood = 0, nBad = 0, nErrors = 0;
    int nAsExpected = 0, nNoEnd = 0, nRxOver = 0, nReplyDriven = 0;
    std::map<std::string, int> causes;
    long long nMs = 0;
    std::vector<std::string> unexpected;

    void Add(const std::string& strLine)
    {
        // Not const, because operator[] adds an empty string for a field the line lacks; atoi
        // reads that as 0, and a comparison with a fixed word is false.
        std::map<std::string, std::string> f = Fields(strLine);
        ++nDownloads;
        const int nLineFaults = std::atoi(f["faults"].c_str());
        nFaults += nLineFaults;
        nWithFaults += nLineFaults > 0;
        nMs += std::atoll(f["ms"].c_str());
        nReplyDriven += f["pace"] == "reply";
        // The reference stays valid although later lookups may insert fields: a std::map does not
        // move its elements.
        const std::string& strGot = f["got"];
        nReady += strGot == "Ready";
        nErrors += strGot == "Error";
        if (strGot == "Error")
            ++causes[f["cause"]];
        nGood += f["image"] == "good";
        nBad += f["image"] == "BAD";
        nRxOver += strLine.find("RX-OVER-LIMIT") != std::string::npos;
        // Ready where Ready was expected still counts as otherwise when the image is BAD. The
        // early return keeps the lines below to downloads that went otherwise.
        if (strGot == f["expected"] && f["image"] != "BAD") {
            ++nAsExpected;
            return;
        }
        // Every download has an end, and this one got none.
        if (strGot != "Ready" && strGot != "Error")
            ++nNoEnd;
        // Caps the lines kept for the report at 20; the counts go on, so "otherwise" in the
        // summary can be larger than the list beneath it.
        if (unexpected.size() < 20)
            unexpected.push_back(strLine);
    }
};

// Runs the parts one after another, each through Supervise with a callback that turns the item
// lines into counts, then prints a summary and folds the part's verdict into bOk. A part with a
// count of 0 or less is skipped and cannot fail the soak.
int Supervisor(int argc, char** argv)
{
    int nDownloads = 1000;
    int nDialogStarts = 200;
    int nLineRounds = 40;
    std::uint32_t nSeed = 1;
    int nWatchdog = 90;
    // Options come as pairs of name and value, hence the step of 2. A value that is not a number
    // reads as 0, which for a count turns its part off. The seed is read with base 0, so it also
    // takes hex: "0x10" is 16.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--downloads"))
            nDownloads = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dialog-starts"))
            nDialogStarts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--line-rounds"))
            nLineRounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            nSeed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
        else if (!std::strcmp(argv[i], "--watchdog"))
            nWatchdog = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: quorvane-soak [--downloads N] [--dialog-starts N] [--line-rounds N] [--seed N] "
                                 "[--watchdog S]\n");
            return 1;
        }
    }
#ifndef QV_SOAK_DIALOG
    // --dialog-starts is still accepted in this build, but the zero skips the dialog part below.
    nDialogStarts = 0;
#endif
    const std::string strSelf = SelfPath();
    bool bOk = true;
    std::printf("soak of quorvane %s, seed %u\n", QV_VERSION, static_cast<unsigned>(nSeed));

    if (nDownloads > 0) {
        SDownloadTally tally;
        const SSupervised run = Supervise(strSelf, "downloads", nDownloads, nSeed, {}, nWatchdog,
                                          [&](const std::string& strLine) {
                                              if (strLine.rfind("D ", 0) == 0)
                                                  tally.Add(strLine);
                                              else
                                                  std::fprintf(stderr, "soak: %s\n", strLine.c_str());
                                          });
        // A download that ended neither Ready nor Error counts as a hang too, although its worker
        // lived to report it: 1 hung worker and 2 such downloads give 3.
        const int nHangs = run.nHangs + tally.nNoEnd;
        std::string strCauses;
        for (const auto& [strCause, nCount] : tally.causes)
            strCauses += (strCauses.empty() ? "" : ", ") + strCause + " " + std::to_string(nCount);
        // Tick-paced and "otherwise" are found by subtraction: 1000 downloads with 600
        // reply-driven and 998 as expected print 400 and 2.
        std::printf("soak downloads: %d downloads (%d reply-driven, %d tick-paced; %d with faults, %d faults "
                    "injected), %d Ready, %d good images, "
                    "%d bad images, %d errors (%s), %d left waiting; %d as expected, %d otherwise; "
                    "hangs %d, crashes %d; receive buffer over its limit %d; %.1f s\n",
                    tally.nDownloads, tally.nReplyDriven, tally.nDownloads - tally.nReplyDriven, tally.nWithFaults,
                    tally.nFaults, tally.nReady, tally.nGood, tally.nBad,
                    tally.nErrors, strCauses.c_str(), tally.nNoEnd, tally.nAsExpected,
                    tally.nDownloads - tally.nAsExpected, nHangs, run.nCrashes, tally.nRxOver,
                    static_cast<double>(tally.nMs) / 1000.0);
        for (const std::string& strLine : tally.unexpected)
            std::printf("  otherwise: %s\n", strLine.c_str());
        for (const std::string& strNote : run.crashNotes)
            std::printf("  %s\n", strNote.c_str());
        // Errors as such do not fail the run, since a fault may call for one; nAsExpected judges
        // them. The last comparison catches downloads that never reported a line, such as one
        // skipped after its worker died: 999 lines for 1000 downloads fail.
        bOk = bOk && tally.nBad == 0 && nHangs == 0 && run.nCrashes == 0 && tally.nRxOver == 0 &&
              tally.nAsExpected == tally.nDownloads && tally.nDownloads == nDownloads;
    }

    if (nDialogStarts > 0) {
        int nExits = 0, nSlow = 0, nGood = 0, nBad = 0, nMidDownload = 0;
        long long nMaxClose = 0;
        const SSupervised run = Supervise(
            strSelf, "dialog", nDialogStarts, nSeed, {"--bin-dir", DirOf(strSelf)}, nWatchdog,
            [&](const std::string& strLine) {
                if (strLine.rfind("W ", 0) != 0) {
                    std::fprintf(stderr, "soak: %s\n", strLine.c_str());
                    return;
                }
                std::map<std::string, std::string> f = Fields(strLine);
                ++nExits;
                const long long nClose = std::atoll(f["close-ms"].c_str());
                nMaxClose = std::max(nMaxClose, nClose);
                // Exactly 3000 ms still passes; a single exit above it fails the whole soak
                // through nSlow.
                nSlow += nClose > 3000;
                nGood += f["image"] == "good";
                nBad += f["image"] == "BAD";
                const int eState = std::atoi(f["state"].c_str());
                // The two ranges meet, so states 6 to 17 count as the middle of a download. A
                // missing field reads as 0 and does not.
                nMidDownload += (eState >= 12 && eState <= 17) || (eState >= 6 && eState <= 11);
            });
        std::printf("soak dialog: %d starts, %d exits (%d in the middle of a download, slowest %lld ms from the "
                    "exit to the dialog destroyed, %d over 3 s), %d finished downloads with good images, %d bad; "
                    "hangs %d, crashes %d\n",
                    nDialogStarts, nExits, nMidDownload, nMaxClose, nSlow, nGood, nBad, run.nHangs, run.nCrashes);
        for (const std::string& strNote : run.crashNotes)
            std::printf("  %s\n", strNote.c_str());
        bOk = bOk && nExits == nDialogStarts && nSlow == 0 && nBad == 0 && run.nHangs == 0 && run.nCrashes == 0;
    }
    if (nLineRounds > 0) {
        int nRounds = 0, nWrong = 0, nFaults = 0, nInterrupted = 0, nPassed = 0, nGood = 0, nBad = 0;
        int nDiskRounds = 0, nRefused = 0, nFlashed = 0, nFlashedRecorded = 0, nRecords = 0;
        std::map<std::string, int> exits;
        std::vector<std::string> wrong;
        // Whether a round went as it should is decided in the worker, which writes the verdict;
        // here the fields are summed up. A line with no verdict at all counts as wrong.
        const SSupervised run = Supervise(strSelf, "line", nLineRounds, nSeed, {}, nWatchdog,
                                          [&](const std::string& strLine) {
                                              if (strLine.rfind("L ", 0) != 0) {
                                                  std::fprintf(stderr, "soak: %s\n", strLine.c_str());
                                                  return;
                                              }
                                              std::map<std::string, std::string> f = Fields(strLine);
                                              ++nRounds;
                                              nFaults += std::atoi(f["faults"].c_str());
                                              nInterrupted += f["interrupted"] == "1";
                                              nPassed += std::atoi(f["passed"].c_str());
                                              nGood += std::atoi(f["good"].c_str());
                                              nBad += std::atoi(f["bad"].c_str());
                                              nDiskRounds += f["disk"] != "0";
                                              nRefused += f["refused"] == "1";
                                              nFlashed += std::atoi(f["flashed"].c_str());
                                              nFlashedRecorded += std::atoi(f["flashed_recorded"].c_str());
                                              nRecords += std::atoi(f["records"].c_str());
                                              // Keyed by the text of the exit code, so the report
                                              // lists the codes in text order, "10" before "2".
                                              ++exits[f["exit"]];
                                              if (f["verdict"] != "ok") {
                                                  ++nWrong;
                                                  if (wrong.size() < 20)
                                                      wrong.push_back(strLine);
                                              }
                                          });
        std::string strExits;
        for (const auto& [strExit, nCount] : exits)
            strExits += (strExits.empty() ? "" : ", ") + ("exit " + strExit) + " " + std::to_string(nCount);
        std::printf("soak line: %d rounds of 4 boards (%d faulty boards, %d rounds interrupted, %d with little disk, "
                    "%d of them refused), %d boards passed, %d good images, %d bad; boards flashed %d, of them "
                    "recorded %d, records %d; %s; %d otherwise; hangs %d, crashes %d\n",
                    nRounds, nFaults, nInterrupted, nDiskRounds, nRefused, nPassed, nGood, nBad, nFlashed,
                    nFlashedRecorded, nRecords, strExits.c_str(), nWrong, run.nHangs, run.nCrashes);
        for (const std::string& strLine : wrong)
            std::printf("  otherwise: %s\n", strLine.c_str());
        for (const std::string& strNote : run.crashNotes)
            std::printf("  %s\n", strNote.c_str());
        // The totals of flashed and recorded boards are compared here as well as the verdict of
        // each round. nRounds must reach the number asked for, so a round lost with its worker
        // fails the soak.
        bOk = bOk && nRounds == nLineRounds && nWrong == 0 && nBad == 0 && nFlashed == nFlashedRecorded &&
              run.nHangs == 0 && run.nCrashes == 0;
    }
    std::fflush(stdout);
    return bOk ? 0 : 1;
}

// Does one part's range of items in this process and writes the item lines to stdout for the
// supervising process. Unknown options are ignored here, not refused as in Supervisor. The status
// is the part's own, or 2 for a part this build does not have, "dialog" included when the dialog
// was not built.
int Worker(int argc, char** argv)
{
    std::string strPart, strBinDir;
    int nFrom = 0, nTo = 0;
    std::uint32_t nSeed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--worker"))
            strPart = argv[i + 1];
        else if (!std::strcmp(argv[i], "--from"))
            nFrom = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--to"))
            nTo = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            nSeed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
        else if (!std::strcmp(argv[i], "--bin-dir"))
            strBinDir = argv[i + 1];
    }
    if (strPart == "downloads")
        return RunDownloadSoak(nFrom, nTo, nSeed, stdout);
    if (strPart == "line")
        return RunLineSoak(nFrom, nTo, nSeed, stdout);
#ifdef QV_SOAK_DIALOG
    if (strPart == "dialog") {
        // Qt chooses its platform plugin when the QApplication is constructed, so this must come
        // first; "offscreen" needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to the count, so it must be a variable that outlives app.
        // The 1 shows Qt the program name alone, without the worker's options.
        int nQtArgc = 1;
        QApplication app(nQtArgc, argv);
        return RunDialogSoak(nFrom, nTo, nSeed, strBinDir, stdout);
    }
#endif
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Recognised as the first argument only; as a later option name, Supervisor refuses it with
    // the usage text.
    if (argc > 1 && !std::strcmp(argv[1], "--worker"))
        return Worker(argc, argv);
    return Supervisor(argc, argv);
}
