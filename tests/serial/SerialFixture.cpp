/*
 * Drives the serial port from the test's own thread and measures what its listener thread does
 * meanwhile. Event messages reach the handler only while the GUI thread is pumped, so
 * PumpUntilMessages delivers them, whereas WaitForInput and WaitUntil just sleep and poll, leaving
 * a posted message queued. The other helpers count listener threads and take CPU and elapsed time.
 */
#include "SerialFixture.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

void SerialTest::OpenPort(unsigned nMessage, LPARAM lUser)
{
    ASSERT_EQ(0, m_serial.Open(PortName(), &m_wnd, nMessage, lUser));
}

bool SerialTest::PumpUntilMessages(std::size_t n, std::chrono::milliseconds timeout)
{
    return m_gui.PumpUntil([&] { return m_messages.size() >= n; }, timeout);
}

std::string SerialTest::ReadAll()
{
    std::string got;
    for (;;) {
        char buffer[100];
        unsigned nCount = 0;
        m_serial.Read(buffer, sizeof buffer, &nCount);
        got.append(buffer, nCount);
        // A short read means the port is drained: 300 waiting bytes take four reads, the last one
        // empty.
        if (nCount < sizeof buffer)
            return got;
    }
}

bool SerialTest::WaitForInput(int n, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return m_pty.SlavePending() >= static_cast<std::size_t>(n); }, timeout);
}

int ListenerThreads()
{
    int n = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        // A thread that ends during the walk has no readable name and is not counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "qv-serial")
            ++n;
    }
    return n;
}

double ProcessCpuMs()
{
    timespec ts{};
    // This clock sums all threads, so a spinning listener shows.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::chrono::milliseconds Elapsed(const std::function<void()>& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
