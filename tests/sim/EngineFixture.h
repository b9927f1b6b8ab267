// The real engine against the simulated backplane: a CProgrammer with its own
// timer, serial object and listener on the simulator's pty. The test's thread
// is the GUI thread: it runs the serial event messages, the log appends and
// the notifications while it waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BackplaneSim.h"
#include "LogTextModel.h"
#include "Programmer.h"
#include "Window.h"

using namespace std::chrono_literals;

class CEngineFixture : public ::testing::Test {
public:
    // The notifications received so far, in order. They come on the timer's thread.
    static std::vector<int> Notifications();
    static void ClearNotifications();
    static void RecordNotification(int nType);

protected:
    CEngineFixture();
    ~CEngineFixture() override;

    // Starts the board and opens the programmer's port on it.
    void StartBoard(const CSimOptions& options);
    // Runs the GUI thread until done() or the time is up; true when done.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
    // Command(PROG_CMD_CONNECT), then the reset frame for nUnit (or "CON" when
    // nUnit is negative), until the programmer waits for a command and has
    // notified the prompt.
    void Connect(int nUnit = -1);
    // Runs a download or another command until it has ended, in
    // PROG_STATE_WAIT_FOR_COMMAND or PROG_STATE_ERROR; the state it ended in.
    int RunCommand(int nCommand, const std::string& strPath = "");
    // A HEX file of the lines with the given line end; the last line without
    // one when bFinalLineEnd is false.
    std::string WriteHexFile(const std::string& strName, const std::vector<std::string>& lines,
                             const std::string& strLineEnd, bool bFinalLineEnd = true);
    std::string LogText() const;

    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    std::unique_ptr<CWindow> m_pWindow;
    std::unique_ptr<CBackplaneSim> m_pSim;
    std::unique_ptr<CProgrammer> m_pProg;
    std::vector<std::string> m_files;
};
