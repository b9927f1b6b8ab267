// A pseudo-terminal as the serial device, seen from the board's side (the
// master), and a fixture whose own thread is the GUI thread that runs the
// window receiving the serial event messages.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <termios.h>

#include "GuiThread.h"
#include "SerialWnd.h"
#include "Window.h"

class CPtyPair {
public:
    CPtyPair();
    virtual ~CPtyPair();

    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    const std::string& SlavePath() const { return m_strSlavePath; }
    WString PortName() const { return Widen(m_strSlavePath); }

    // The board sends: all bytes, at once.
    void Send(std::string_view bytes);
    // What reaches the board: stops at `want` bytes or when the time is up.
    std::string Receive(std::size_t want, std::chrono::milliseconds timeout);
    void CloseMaster();

    // The line settings as the device holds them, read through a descriptor
    // of the fixture's own.
    termios SlaveTermios() const;
    // Bytes waiting to be read on the device side.
    int SlaveWaiting() const;

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
};

class SerialTest : public ::testing::Test {
protected:
    struct CMessage {
        unsigned nMessage;
        WPARAM wParam;
        LPARAM lParam;
    };

    void OpenPort(unsigned nMessage = 0, LPARAM lUser = 0);
    // Runs the GUI thread until `n` messages have come, or for at most `timeout`.
    bool PumpUntilMessages(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Everything the port holds now, read as the receive path does.
    std::string ReadAll();
    // Waits until at least `n` bytes wait on the device side.
    bool WaitForInput(int n, std::chrono::milliseconds timeout = std::chrono::seconds(2));

    CGuiThread m_gui;
    std::vector<CMessage> m_messages;
    std::function<void()> m_onMessage;  // runs in the handler after recording
    CWindow m_wnd{m_gui, [this](unsigned nMessage, WPARAM wParam, LPARAM lParam) -> LRESULT {
                      m_messages.push_back({nMessage, wParam, lParam});
                      if (m_onMessage)
                          m_onMessage();
                      return 0;
                  }};
    CPtyPair m_pty;
    CSerialWnd m_serial;  // last, so it closes before the window goes
};

// The listener threads of this process (they are named "qv-serial").
int ListenerThreads();
// CPU time this process has used, in milliseconds.
double ProcessCpuMs();
// Bound waits for conditions that other threads make true.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs `fn` and returns how long it took.
std::chrono::milliseconds Elapsed(const std::function<void()>& fn);
