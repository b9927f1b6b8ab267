// The dialog's refresh ticks as they reach it: the longest interval between
// two of them. The 250 ms refresh is the dialog's one timer.
#pragma once

#include <algorithm>
#include <chrono>

#include <QEvent>
#include <QObject>

class CRefreshTicks : public QObject {
public:
    explicit CRefreshTicks(QObject& dialog) { dialog.installEventFilter(this); }

    long long LongestIntervalMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count();
    }
    int Ticks() const { return m_nTicks; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Timer) {
            const auto now = std::chrono::steady_clock::now();
            if (m_nTicks++ > 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }

private:
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
    int m_nTicks = 0;
};
