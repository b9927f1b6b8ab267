// The longest stretch the GUI thread stayed away from Qt's event loop, as a
// fast timer of the test's own sees it: ticks come late by that much.
#pragma once

#include <algorithm>
#include <chrono>

#include <QTimer>

class CLoopGapProbe {
public:
    explicit CLoopGapProbe(int nIntervalMs = 10)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(nIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_nTicks;
        });
    }
    virtual ~CLoopGapProbe() = default;

    void Start()
    {
        m_last = std::chrono::steady_clock::now();
        m_longest = {};
        m_nTicks = 0;
        m_timer.start();
    }
    long long LongestMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count();
    }
    int Ticks() const { return m_nTicks; }

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
    int m_nTicks = 0;
};
