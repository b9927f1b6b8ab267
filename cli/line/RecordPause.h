// A pause point for the tests of the record's hand-shake: the test kit sets
// QV_TEST_RECORD_PAUSE=POINT:FILE ("before-write" or "before-answer"), and
// at that point the parent writes its process id to FILE and waits until
// FILE is gone again (at most RECORD_PAUSE_LIMIT), so that a test can kill
// it exactly there. Without the variable (every real run) nothing happens.
// Main thread only.
#pragma once

#include <chrono>

constexpr auto RECORD_PAUSE_LIMIT = std::chrono::seconds(10);

enum class ERecordPause {
    BEFORE_WRITE,   // boards concluded, their records not yet written
    BEFORE_ANSWER,  // records written, the boards' processes not yet told
};

void PauseForRecordTest(ERecordPause ePoint);
