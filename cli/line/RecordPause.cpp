/*
 * Holds the calling thread at a requested point by creating a file and polling until it disappears
 * or the time limit passes.
 */
#include "RecordPause.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr auto PAUSE_POLL = std::chrono::milliseconds(5);

const char* PointName(ERecordPause ePoint)
{
    switch (ePoint) {
    case ERecordPause::BEFORE_WRITE: return "before-write";
    case ERecordPause::BEFORE_ANSWER: return "before-answer";
    }
    return "";
}

}  // namespace

void PauseForRecordTest(ERecordPause ePoint)
{
    // Read once, at the first call; setting the variable later has no effect.
    static const char* const s_pszAsked = std::getenv("QV_TEST_RECORD_PAUSE");
    if (!s_pszAsked)
        return;
    const std::string strAsked = s_pszAsked;
    const std::string strPoint = std::string(PointName(ePoint)) + ":";
    // Splits at the point's name: "before-write:/tmp/p" gives the file "/tmp/p" at BEFORE_WRITE
    // and returns here at BEFORE_ANSWER.
    if (strAsked.rfind(strPoint, 0) != 0)
        return;
    const std::string strFile = strAsked.substr(strPoint.size());
    if (FILE* pFile = std::fopen(strFile.c_str(), "w")) {
        std::fprintf(pFile, "%ld\n", static_cast<long>(getpid()));
        std::fclose(pFile);
    }
    const auto tpEnd = std::chrono::steady_clock::now() + RECORD_PAUSE_LIMIT;
    struct stat st {};
    // If the file could not be created, stat fails and the wait ends at once.
    while (stat(strFile.c_str(), &st) == 0 && std::chrono::steady_clock::now() < tpEnd)
        std::this_thread::sleep_for(PAUSE_POLL);
}
