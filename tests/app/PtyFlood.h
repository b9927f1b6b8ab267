// A pseudo-terminal whose board side pours text into the line from a thread of
// its own, as a board application or a wrong device does: at a given rate, or
// as fast as the line takes it. Whatever the dialog writes is read and thrown
// away, so that its writes never wait for a board that does not listen.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include <QString>

#include "PtyPair.h"

class CPtyFlood {
public:
    CPtyFlood();
    virtual ~CPtyFlood();  // stops the flood

    CPtyFlood(const CPtyFlood&) = delete;
    CPtyFlood& operator=(const CPtyFlood&) = delete;

    QString QPath() const { return QString::fromStdString(m_pty.SlavePath()); }

    // Repeats strText for the duration; nBytesPerSecond 0 writes unpaced.
    void Start(const std::string& strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration);
    void Stop();
    std::size_t BytesWritten() const { return m_nWritten.load(); }

private:
    void Run(std::string strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration);

    CPtyPair m_pty;  // raw; its master does not block, so a stop is seen at once
    std::atomic<bool> m_bStop{false};
    std::atomic<std::size_t> m_nWritten{0};
    std::thread m_thread;
};
