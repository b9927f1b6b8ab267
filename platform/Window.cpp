/*
 * Gives message names their process-wide numbers and carries posted messages to a window's
 * handler. PostMessage wraps each message in a closure for the GUI thread, which reads the
 * liveness flags and then calls Dispatch. The window's flag is shared, so a closure can still read
 * it after the window is destroyed.
 */
#include "Window.h"

#include <map>
#include <mutex>

unsigned RegisterWindowMessage(const std::string& name)
{
    static std::mutex s_mutex;
    static std::map<std::string, unsigned> s_ids;
    static unsigned s_nNext = 0xC000;
    std::lock_guard lock(s_mutex);
    auto it = s_ids.find(name);
    if (it != s_ids.end())
        return it->second;
    // Once 0xFFFF is given out, a new name gets 0, while names already known still find their id.
    if (s_nNext > 0xFFFF)
        return 0;
    unsigned id = s_nNext++;
    s_ids.emplace(name, id);
    return id;
}

CWindow::CWindow(CGuiThread& gui, Handler handler)
    : m_gui(gui), m_handler(std::move(handler)), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

CWindow::~CWindow()
{
    m_alive->store(false);
}

void CWindow::PostMessage(unsigned message, WPARAM wParam, LPARAM lParam,
                          std::shared_ptr<const std::atomic<bool>> alive,
                          std::function<void()> delivered)
{
    // Liveness is judged on the GUI thread when the message comes up, not
    // here: the window may close while the message waits in the queue.
    std::shared_ptr<const std::atomic<bool>> window = m_alive;
    m_gui.Post([this, window, message, wParam, lParam, alive = std::move(alive),
                delivered = std::move(delivered)] {
        // The captured `this` may dangle by now, so it is used only after the window's flag reads
        // true.
        if (window->load() && (!alive || alive->load()))
            Dispatch(message, wParam, lParam);
        if (delivered)
            delivered();
    });
}

LRESULT CWindow::Dispatch(unsigned message, WPARAM wParam, LPARAM lParam)
{
    return m_handler ? m_handler(message, wParam, lParam) : 0;
}
