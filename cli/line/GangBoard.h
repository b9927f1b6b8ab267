// One board of a gang or a station as the parent follows it: its port, its
// process (CBoardChild), what that process said (CBoardState) and the times
// of its run. The pool (GangPool.h) starts, reads and ends the boards; the
// view (GangView.h) and the records (GangRecords.h) only read them. Main
// thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BoardChild.h"
#include "BoardState.h"
#include "ResultsFile.h"

struct SGangBoard {
    using Clock = std::chrono::steady_clock;

    SGangBoard(int nIndex, std::string strPort, int nSteps);

    int m_nIndex;               // from 1, in the order the boards began
    std::string m_strPort;      // as given (station mode: the name the pattern matched)
    std::string m_strDevice;    // what it resolved to when the board began, "" when it did not
    CBoardState m_state;
    CBoardChild m_child;
    Clock::time_point m_tpStart;
    Clock::time_point m_tpEnd;
    Clock::time_point m_tpLastHeard;
    EBoardStop m_eStop = EBoardStop::NONE;
    Clock::time_point m_tpKill;     // SIGKILL when stopped and still running then
    bool m_bKilled = false;
    double m_dSilentSeconds = 0.0;  // how long it had said nothing when stopped as hung
    bool m_bEnded = false;
    bool m_bUnplugged = false;  // station mode: its device went away
    // With records: the id its record has, whoever writes it (this parent or
    // the board's own process), and where the results file stood at its start.
    std::string m_strRecordId;
    SResultsMark m_resultsMark;

    double Seconds() const;     // from its start to its end (or now)
};

// Every board of a run, in the order they began.
using GangBoards = std::vector<std::unique_ptr<SGangBoard>>;
