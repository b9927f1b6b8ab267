// The engine tests' fixture, which plays the board (the members are reached
// through the kit's CProgrammerProbe).
//
// The fixture holds the master side of a pseudo-terminal; the programmer opens
// the slave by path, as it would a serial port. The programmer is the engine
// host's, as a front end has it; the test's own thread is the GUI thread: it
// runs the hand-off and the serial event messages. Tests that count steps stop
// the timer and step by hand: in the tick pace Step is one step, in the
// reply-driven pace (UsePace) one millisecond of a clock of the test's own,
// with the calls of the driver that fall in it (EngineClock.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineClock.h"
#include "LogTextModel.h"
#include "Programmer.h"
#include "ProgrammerHost.h"
#include "ProgrammerProbe.h"
#include "PtyPair.h"

class ProgrammerTest : public ::testing::Test {
protected:
    ProgrammerTest();
    ~ProgrammerTest() override;

    // Opens the port on the board's pty and clears what that logged.
    void OpenPort(bool bStopTimer = true);
    // Sends bytes from the board and runs the serial events until the programmer has them.
    void BoardSends(const std::string& bytes);
    // What the programmer put on the wire, once `want` bytes are in or the time is up.
    std::string Wire(std::size_t want = SIZE_MAX, int ms = 300);
    std::string LogText();
    void ClearLog();
    // The engine's pace for the steps by hand (the timer stopped): reply-driven
    // or tick-paced (the default).
    void UsePace(bool bReplyDriven);
    bool ReplyDriven() const { return m_pClock != nullptr; }
    // One step, or one millisecond of the reply-driven engine's time.
    void Step();
    void Steps(int n);
    // The notifications so far, in order, as the host's listener saw them.
    // They come on the timer thread, or on this one while a test steps by hand.
    std::vector<int>& Notifications() { return m_notifications; }

    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    CPtyPair m_board;
    std::mutex m_notifyLock;  // the listener's appends
    std::vector<int> m_notifications;
    // After what its listener and its log need: destroyed before them.
    CProgrammerHost m_host;
    CProgrammer* const m_pProg;
    std::unique_ptr<CEngineClock> m_pClock;  // reply-driven steps by hand
};

// A test of the steps by hand in both paces: its parameter is reply-driven.
class PacedProgrammerTest : public ProgrammerTest, public ::testing::WithParamInterface<bool> {
protected:
    // Opens the port with the timer stopped and takes up the pace.
    void OpenPortPaced();
    // A state the tick-paced machine passes through in one step and the
    // reply-driven one has left by the end of the same millisecond (it
    // steps again at once): the state a test sees after one Step.
    int AfterOneStep(int eTickState, int eSettledState) const { return ReplyDriven() ? eSettledState : eTickState; }
};

// "TickPaced" and "ReplyDriven" for the parameter.
std::string PaceName(const ::testing::TestParamInfo<bool>& info);

std::string Narrow(const WString& text);
