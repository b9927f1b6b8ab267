// A window in the old platform's sense, reduced to what this tool needs: a
// target for posted messages that is served by a GUI thread.
//
// PostMessage (any thread) queues (message, wParam, lParam) on the window's GUI
// thread; the handler runs there, in the order of posting. RegisterWindowMessage
// gives each name one process-wide id from 0xC000 on (any thread).
//
// Whether the window and the optional `alive` flag still live is judged on the
// GUI thread when the message comes up; destroy the window on that thread. A
// message dropped by CGuiThread::Shutdown runs neither handler nor `delivered`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "GuiThread.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

unsigned RegisterWindowMessage(const std::string& name);

class CWindow {
public:
    using Handler = std::function<LRESULT(unsigned message, WPARAM wParam, LPARAM lParam)>;

    CWindow(CGuiThread& gui, Handler handler);
    virtual ~CWindow();  // messages still queued for this window are dropped

    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    CGuiThread& Gui() const { return m_gui; }

    // Queues the message; `delivered`, when given, runs on the GUI thread after
    // the handler (or instead of it when the window is gone or `alive` reads false).
    void PostMessage(unsigned message, WPARAM wParam, LPARAM lParam,
                     std::shared_ptr<const std::atomic<bool>> alive = {},
                     std::function<void()> delivered = {});

    LRESULT Dispatch(unsigned message, WPARAM wParam, LPARAM lParam);

private:
    CGuiThread& m_gui;
    Handler m_handler;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
