// recordstore-bench [--only stations,million,outage] [--outage-seconds N]
// recordstore-bench --questions URI   (the questions' times against a database of records)
//
// Starts a PostgreSQL server of its own (fsync on, as a line's server runs),
// runs the measures, prints one table and removes the server again.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "RecordBench.h"

double Ms(BenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone. An empty set gives 0
// instead of an index into nothing.
double Percentile(std::vector<double> values, double dPercent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank counts from 1, so the index is one less: the 50th percentile of four values has
    // rank ceil(2.0) = 2 and takes index 1, with no averaging of neighbours. Percent 0 gives rank
    // 0 and is held at the smallest value.
    const double dRank = std::ceil(dPercent / 100.0 * static_cast<double>(values.size()));
    const std::size_t nIndex = dRank < 1 ? 0 : static_cast<std::size_t>(dRank) - 1;
    // Holds a percent above 100 at the largest value.
    return values[std::min(nIndex, values.size() - 1)];
}

std::string Fixed(double dValue, int nDecimals)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, dValue);
    return szText;
}

int main(int argc, char** argv)
{
    // Tested before the options are parsed, since the loop below would answer "station" with the
    // usage text. The child gets the arguments after that word.
    if (argc >= 2 && std::strcmp(argv[1], "station") == 0)
        return StationMain(argc - 2, argv + 2);
    std::string strOnly = "stations,million,outage";
    std::string strQuestions;
    SBenchContext context;
    for (int n = 1; n < argc; ++n) {
        const std::string strArg = argv[n];
        // An option that needs a value but stands last fails this test and ends in the usage text.
        if (strArg == "--only" && n + 1 < argc) {
            strOnly = argv[++n];
        } else if (strArg == "--questions" && n + 1 < argc) {
            strQuestions = argv[++n];
        } else if (strArg == "--outage-seconds" && n + 1 < argc) {
            context.nOutageSeconds = std::atoi(argv[++n]);
        } else {
            std::fprintf(stderr, "usage: recordstore-bench [--only stations,million,outage] [--outage-seconds N]\n"
                                 "       recordstore-bench --questions URI\n");
            return 1;
        }
    }
    // Returns before a server or a work directory is made, so MeasureQuestions gets a context
    // whose pServer is null and whose paths are empty.
    if (!strQuestions.empty()) {
        // By hand, against a database of records that exists already.
        const bool bOk = MeasureQuestions(context, strQuestions);
        for (const SBenchRow& row : context.rows)
            std::printf("| %s | %s | %s |\n", row.strFigure.c_str(), row.strMeasured.c_str(), row.strGoal.c_str());
        return bOk ? 0 : 1;
    }
    // The process id keeps the directories of benchmarks running at once apart.
    const std::string strRoot = "/tmp/qv-recordstore-bench-" + std::to_string(getpid());
    context.strSelf = SelfPath();
    context.strWorkDir = strRoot + "-work";
    std::system(("rm -rf '" + context.strWorkDir + "' && mkdir -p '" + context.strWorkDir + "'").c_str());
    CPgTestServer server;
    std::string strError;
    std::fprintf(stderr, "bench: starting a PostgreSQL server in %s\n", (strRoot + "-pg").c_str());
    if (!server.Start(strRoot + "-pg", false, strError)) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        return 1;
    }
    context.pServer = &server;
    bool bOk = true;
    // Commas around both sides make whole names match: "million" is found in ",stations,million,"
    // but "mill" is not.
    const auto wanted = [&strOnly](const char* pszName) { return ("," + strOnly + ",").find(std::string(",") + pszName + ",") != std::string::npos; };
    // The measure stands left of && so that it still runs when an earlier one has failed; with bOk
    // first it would be skipped.
    if (wanted("stations"))
        bOk = MeasureStations(context) && bOk;
    if (wanted("million"))
        bOk = MeasureMillion(context) && bOk;
    if (wanted("outage"))
        bOk = MeasureOutage(context) && bOk;
    std::printf("\n| figure | measured | goal | |\n|---|---|---|---|\n");
    for (const SBenchRow& row : context.rows)
        std::printf("| %s | %s | %s | %s |\n", row.strFigure.c_str(), row.strMeasured.c_str(), row.strGoal.c_str(),
                    row.bMet ? "met" : "MISSED");
    std::system(("rm -rf '" + context.strWorkDir + "'").c_str());
    // A missed goal fails the exit code too, even where the measure itself returned true.
    for (const SBenchRow& row : context.rows)
        bOk = bOk && row.bMet;
    return bOk ? 0 : 1;
}
