// The engine tests' fixture, which plays the board (the members are reached
// through the kit's CProgrammerProbe).
//
// The fixture holds the master side of a pseudo-terminal; the programmer opens
// the slave by path, as it would a serial port. The programmer is the engine
// host's, as a front end has it; the test's own thread is the GUI thread: it
// runs the hand-off and the serial event messages. Tests that count steps stop
// the timer and call Step themselves.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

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
};

std::string Narrow(const WString& text);
