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

class CPtyFlood {
public:
    CPtyFlood();
    virtual ~CPtyFlood();  // stops the flood

    CPtyFlood(const CPtyFlood&) = delete;
    CPtyFlood& operator=(const CPtyFlood&) = delete;

    QString QPath() const { return QString::fromStdString(m_strPath); }

    // Repeats strText for the duration; nBytesPerSecond 0 writes unpaced.
    void Start(const std::string& strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration);
    void Stop();
    std::size_t BytesWritten() const { return m_nWritten.load(); }

private:
    void Run(std::string strText, std::size_t nBytesPerSecond, std::chrono::milliseconds duration);

    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the line never hangs up between opens
    std::string m_strPath;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::size_t> m_nWritten{0};
    std::thread m_thread;
};
