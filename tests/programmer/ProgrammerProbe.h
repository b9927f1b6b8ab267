// Test access to the programmer's members, and a fixture that plays the board.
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
#include "PtyPair.h"

struct CProgrammerProbe {
    static void SetState(CProgrammer& p, int eState) { p.m_eState = eState; }
    static void SetStatus(CProgrammer& p, int eStatus) { p.m_eStatus = eStatus; }
    static void SetLines(CProgrammer& p, int nSent, int nTotal)
    {
        p.m_nLinesSent = nSent;
        p.m_nLinesTotal = nTotal;
    }
    static void SetFlags(CProgrammer& p, int bFound, int bPrompt, int bData)
    {
        p.m_bBootloaderFound = bFound;
        p.m_bPrompt = bPrompt;
        p.m_bDataReceived = bData;
    }
    static bool DataReceived(CProgrammer& p) { return p.m_bDataReceived != 0; }
    static void SetRxBuffer(CProgrammer& p, const WString& text)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_strRxBuffer = text;
    }
    static void SetPortOpen(CProgrammer& p, int bOpen) { p.m_bPortOpen = bOpen; }
    static void SetQuiet(CProgrammer& p, int bQuiet) { p.m_bQuietRx = bQuiet; }
    static void SetCountdown(CProgrammer& p, int nTicks, int bTimeout)
    {
        p.m_nTimeoutTicks = nTicks;
        p.m_bTimeout = bTimeout;
    }
    // The transfer has sent the file's last line (or not).
    static void SetFileExhausted(CProgrammer& p, bool bExhausted) { p.m_bFileExhausted = bExhausted; }
    static void SetVersionClosed(CProgrammer& p, bool bClosed)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_versionScan.bClosed = bClosed;
    }
    static void CloseHexFile(CProgrammer& p) { p.m_hexFile.Close(); }
    static void SetCountdownSteps(CProgrammer& p, int nSteps) { p.m_nCountdownSteps = nSteps; }
    // The board's bytes as one read brings them, without a port in between.
    static void Receive(CProgrammer& p, const std::string& bytes)
    {
        p.OnBytesReceived(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    }
    // Every later pause returns at once, as it does while the programmer is
    // destroyed: for the fuzz targets, which step the reply rules by the million.
    static void CutPausesShort(CProgrammer& p) { p.m_bShuttingDown = true; }
};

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
