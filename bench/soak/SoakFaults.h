// The faults of one soak download, drawn at random, and the end the rules give
// for them.
//
// Most downloads run clean or with faults that must not change the outcome
// (noise, NUL bytes, split replies, erase pauses, a flood before the command,
// noise from the line mid-transfer); some carry one disruptive fault at a
// random line: an error character, a prompt before "OK", a harmless reply
// character, a board that falls silent, drops a reply, restarts or hangs up,
// or refuses the download start. Nothing is left waiting: a board that stops
// answering ends the download in Error at the engine's silence limit.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "SimOptions.h"

enum class ESoakEnd { READY, ERROR };

const char* SoakEndName(ESoakEnd e);

struct SSoakPlan {
    bool bEeprom = false;
    int nLines = 0;            // lines of the file, end record included
    CSimOptions board;
    bool bFloodBefore = false; // random bytes while the programmer waits for the command
    bool bNoiseDuring = false; // meaningless bytes from the line during the transfer
    int nFaults = 0;           // faults switched on for this download
    bool bLongPause = false;   // a reply asks for a pause of 1.3 s
    ESoakEnd eExpected = ESoakEnd::READY;
    std::string strFaults;     // for the report: "noise split reply-char:5:B"
};

SSoakPlan DrawSoakPlan(std::mt19937& random, int nLines, bool bEeprom);
