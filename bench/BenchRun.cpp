// The measurements, in order, and the table and JSON made of them.
//
//   quorvane-bench [--json PATH] [--work DIR] [--quick] [--full-memory] [--only LIST]
//
// --quick shrinks every run for a smoke test; --full-memory runs the large
// memory download to its end (about 35 minutes) instead of a fixed window;
// --only runs some of tick, idle, paced16, paced32, unpaced, memory, gang, station
// (comma-separated).
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BenchMeasures.h"
#include "BenchModes.h"
#include "DownloadFigures.h"
#include "QvVersion.h"

namespace {

// Reads the command line into the options. An unknown word gives the usage line and false, and so
// does an option whose value is missing: a final --json fails the i + 1 < argc test and falls
// through to the last branch.
bool Parse(int argc, char** argv, SBenchOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--quick") {
            options.bQuick = true;
        } else if (strArg == "--full-memory") {
            options.bFullMemory = true;
        } else if (strArg == "--json" && i + 1 < argc) {
            options.strJson = argv[++i];
        } else if (strArg == "--only" && i + 1 < argc) {
            // Commas at both ends let a name be matched whole: "tick,idle" is kept as
            // ",tick,idle,".
            options.strOnly = "," + std::string(argv[++i]) + ",";
        } else if (strArg == "--work" && i + 1 < argc) {
            options.strWork = argv[++i];
        } else {
            std::fprintf(stderr, "usage: quorvane-bench [--json PATH] [--work DIR] [--quick] [--full-memory] [--only LIST]\n");
            return false;
        }
    }
    // The sizes are set only after the whole line is read, so the order of the switches does not
    // matter.
    if (options.bQuick) {
        options.nPacedLines = 400;
        options.nUnpacedLines = 400;
        options.nTickRepeats = 2;
        options.nIdleMs = 2000;
        options.nLargeLines = 100000;
        options.nLargeWindowMs = 5000;
        options.nGangLines = 400;
        options.nStationRounds = 2;
    }
    // Comes after the quick sizes and overrides their window: with both switches the window is 0
    // but the large download keeps its 100000 lines.
    if (options.bFullMemory)
        options.nLargeWindowMs = 0;
    return true;
}

// The kernel's load line without its newline, which would otherwise end up inside the JSON text
// and the summary line. Empty when the file cannot be opened or read.
std::string LoadAverage()
{
    char szText[128] = {};
    std::FILE* pFile = std::fopen("/proc/loadavg", "r");
    if (pFile) {
        if (!std::fgets(szText, sizeof szText, pFile))
            szText[0] = 0;
        std::fclose(pFile);
    }
    std::string strText = szText;
    while (!strText.empty() && strText.back() == '\n')
        strText.pop_back();
    return strText;
}

// Gives the folder for the runs' temporary files, or an empty string when no temporary one could
// be made.
std::string MakeWorkDir(const SBenchOptions& options)
{
    if (!options.strWork.empty()) {
        // The result is not checked, because the folder may already exist. Only the last part of
        // the path is created, not its parents.
        mkdir(options.strWork.c_str(), 0755);
        return options.strWork;
    }
    // A writable array, since mkdtemp replaces the X's in place; the returned string copies the
    // name before the array goes away.
    char szTemplate[] = "/tmp/quorvane-bench-XXXXXX";
    const char* pDir = mkdtemp(szTemplate);
    return pDir ? pDir : "";
}

}  // namespace

int RunBench(int argc, char** argv)
{
    SBenchOptions options;
    if (!Parse(argc, argv, options))
        return 2;
    // Noted before the next line fills in strWork; afterwards a given folder and a temporary one
    // look alike.
    const bool bOwnWork = options.strWork.empty();
    options.strWork = MakeWorkDir(options);
    if (options.strWork.empty()) {
        Progress("cannot make a work folder");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    CBenchReport report;
    utsname name{};
    uname(&name);
    // The figures belong to this version of the programs.
    report.Run()
        .AddText("version", QV_VERSION)
        .AddText("kernel", std::string(name.sysname) + " " + name.release + " " + name.machine)
        .Add("cores", static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)))
        .AddText("load_average_at_start", LoadAverage())
        .Add("quick", options.bQuick ? 1 : 0)
        .Add("baud", BENCH_BAUD);

    // True for every name when --only was not given. With ",paced16," the search for ",paced16,"
    // succeeds and the one for ",paced32," does not.
    auto wanted = [&options](const char* pName) {
        return options.strOnly.empty() || options.strOnly.find("," + std::string(pName) + ",") != std::string::npos;
    };
    // In the lines below the measurement stands left of && so that it still runs after an earlier
    // one failed; bOk && first would skip it.
    bool bOk = true;
    if (wanted("tick")) {
        bOk = TickAccuracy(options, false, report) && bOk;
        bOk = TickAccuracy(options, true, report) && bOk;
    }
    if (wanted("idle")) {
        bOk = IdleCpu(options, false, report) && bOk;
        bOk = IdleCpu(options, true, report) && bOk;
    }
    // Each download in the engine's two paces, side by side.
    if (wanted("paced16")) {
        bOk = PacedDownload(options, 16, false, 0.72, report) && bOk;
        bOk = PacedDownload(options, 16, true, 0.95, report) && bOk;
    }
    if (wanted("paced32")) {
        bOk = PacedDownload(options, 32, false, 0.80, report) && bOk;
        bOk = PacedDownload(options, 32, true, 0.95, report) && bOk;
    }
    if (wanted("unpaced")) {
        bOk = UnpacedDownload(options, false, report) && bOk;
        bOk = UnpacedDownload(options, true, report) && bOk;
    }
    if (wanted("memory"))
        bOk = Memory(options, report) && bOk;
    if (wanted("gang"))
        bOk = GangDownload(options, report) && bOk;
    if (wanted("station"))
        bOk = StationRounds(options, report) && bOk;

    const double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Must come before WriteJson, or the file would lack the elapsed time and the closing load.
    report.Run().Add("elapsed_s", dElapsed).AddText("load_average_at_end", LoadAverage());
    std::printf("\n");
    report.Print(stdout);
    std::printf("\nquorvane %s: %d goal(s) missed; run took %.0f s; load average %s; JSON: %s\n", QV_VERSION,
                report.Missed(), dElapsed, LoadAverage().c_str(), options.strJson.c_str());
    if (!report.WriteJson(options.strJson)) {
        Progress("cannot write %s", options.strJson.c_str());
        bOk = false;
    }
    // Only a folder made here is removed, and rmdir succeeds only once it is empty: RunScenario
    // deletes its own files for that.
    if (bOwnWork)
        rmdir(options.strWork.c_str());
    if (!bOk)
        Progress("some runs failed: see the messages above");
    return bOk ? 0 : 1;
}
