// A pseudo-terminal as the serial device, seen from the board's side (the
// master), and a fixture whose own thread is the GUI thread that runs the
// window receiving the serial event messages. The terminal starts with the
// kernel's settings, so that what the port's set-up changes shows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiThread.h"
#include "PtyPair.h"
#include "SerialWnd.h"
#include "Window.h"

class SerialTest : public ::testing::Test {
protected:
    struct CMessage {
        unsigned nMessage;
        WPARAM wParam;
        LPARAM lParam;
    };

    void OpenPort(unsigned nMessage = 0, LPARAM lUser = 0);
    WString PortName() const { return Widen(m_pty.SlavePath()); }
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
    CPtyPair m_pty{EPtyMode::AS_OPENED};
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
