#include "SerialFixture.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    char name[128] = {};
    if (openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    fcntl(m_nSlave, F_SETFD, FD_CLOEXEC);
    m_strSlavePath = name;
}

CPtyPair::~CPtyPair()
{
    CloseMaster();
    if (m_nSlave >= 0)
        close(m_nSlave);
}

void CPtyPair::Send(std::string_view bytes)
{
    std::size_t nDone = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (nDone < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n > 0) {
            nDone += static_cast<std::size_t>(n);
            continue;
        }
        pollfd fd{m_nMaster, POLLOUT, 0};
        poll(&fd, 1, 10);
    }
    ASSERT_EQ(bytes.size(), nDone) << "the pty took too little";
}

std::string CPtyPair::Receive(std::size_t want, std::chrono::milliseconds timeout)
{
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{m_nMaster, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(m_nMaster, buffer, std::min(sizeof buffer, want - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void CPtyPair::CloseMaster()
{
    if (m_nMaster >= 0)
        close(m_nMaster);
    m_nMaster = -1;
}

termios CPtyPair::SlaveTermios() const
{
    termios tio{};
    EXPECT_EQ(0, tcgetattr(m_nSlave, &tio));
    return tio;
}

int CPtyPair::SlaveWaiting() const
{
    int n = 0;
    if (ioctl(m_nSlave, FIONREAD, &n) != 0)
        return -1;
    return n;
}

void SerialTest::OpenPort(unsigned nMessage, LPARAM lUser)
{
    ASSERT_EQ(0, m_serial.Open(m_pty.PortName(), &m_wnd, nMessage, lUser));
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
        if (nCount < sizeof buffer)
            return got;
    }
}

bool SerialTest::WaitForInput(int n, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return m_pty.SlaveWaiting() >= n; }, timeout);
}

int ListenerThreads()
{
    int n = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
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
