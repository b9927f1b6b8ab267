// The real engine against the simulated backplane: the engine's host with its
// programmer, timer, serial object and listener on the simulator's pty. The
// test's thread is the GUI thread: it runs the serial event messages, the log
// appends and the notifications while it waits.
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
#include "ProgrammerHost.h"

using namespace std::chrono_literals;

class CEngineFixture : public ::testing::Test {
protected:
    CEngineFixture() = default;
    ~CEngineFixture() override;

    // The notifications received so far, in order, as the host's listener saw
    // them (on the timer's thread).
    std::vector<int> Notifications() const;
    void ClearNotifications();

    // Starts the board and opens the programmer's port on it.
    void StartBoard(const CSimOptions& options);
    // Runs the GUI thread until done() or the time is up; true when done.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
    // Command(PROG_CMD_CONNECT), then the reset frame for nUnit (or "CON" when
    // nUnit is negative), until the programmer waits for a command and has
    // notified the prompt.
    void Connect(int nUnit = -1);
    // Gives a download or another command and runs it until it has ended, as
    // the host tells the end; the state it ended in.
    int RunCommand(int nCommand, const std::string& strPath = "");
    // A HEX file of the lines with the given line end; the last line without
    // one when bFinalLineEnd is false.
    std::string WriteHexFile(const std::string& strName, const std::vector<std::string>& lines,
                             const std::string& strLineEnd, bool bFinalLineEnd = true);
    std::string LogText() const;

    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    std::unique_ptr<CBackplaneSim> m_pSim;
    mutable std::mutex m_notifyLock;
    std::vector<int> m_notifications;
    // The engine as a front end runs it, made by StartBoard; m_pProg is its programmer.
    std::unique_ptr<CProgrammerHost> m_pHost;
    CProgrammer* m_pProg = nullptr;
    std::vector<std::string> m_files;
};
