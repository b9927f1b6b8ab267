/*
 * Drives the engine without a window, pumping its messages and reading its state at the dialog's
 * pace, so that the load resembles the dialog's. The port is opened first, then Connect waits for
 * the command state, and Run carries the time that is measured. Notifications that end an
 * operation are stamped into m_end under a lock, from which LastEnd copies them; ClearEnd
 * beforehand keeps an older stamp from being taken for the new one.
 */
#include "BenchFront.h"

#include <ctime>

#include "WireTap.h"

namespace {

constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(250);

}  // namespace

std::int64_t ProcessCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

CBenchFront::CBenchFront() : m_log(m_gui), m_host(m_gui, &m_log, [this](int type) { OnProgrammerNotify(type); })
{
}

CBenchFront::~CBenchFront() = default;

bool CBenchFront::OpenPort(const std::string& strDevice)
{
    return m_host.OpenPort(FromUtf8(strDevice)) == 1;
}

bool CBenchFront::Connect(std::chrono::milliseconds timeout)
{
    CProgrammer& programmer = Programmer();
    programmer.Command(PROG_CMD_CONNECT, WString());
    programmer.ConnectToBootloader();
    bool bDone = false;
    // The state is looked at after each pump, and a timeout leaves bDone false.
    Run(timeout, [&] {
        bDone = programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND;
        return bDone;
    });
    return bDone;
}

void CBenchFront::Run(std::chrono::milliseconds duration, const std::function<bool()>& onRefresh)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The cast cuts off fractions: with 0.4 ms left it gives 0, and the added millisecond
        // keeps the loop from spinning on empty waits until the deadline.
        m_gui.PumpFor(std::min(REFRESH_PERIOD, left + std::chrono::milliseconds(1)));
        OnRefresh();
        if (onRefresh && onRefresh())
            return;
    }
}

void CBenchFront::OnRefresh()
{
    // What the dialog's refresh reads every 250 ms.
    const CProgrammer& programmer = Programmer();
    (void)programmer.GetStatus();
    (void)programmer.GetProgressPercent();
    (void)programmer.GetActionText();
}

void CBenchFront::OnProgrammerNotify(int type)
{
    if (type != PROG_NOTIFY_READY && type != PROG_NOTIFY_ERROR)
        return;
    std::lock_guard<std::mutex> guard(m_endLock);
    m_end.nType = type;
    // Both clocks are read during the notification, so a late reader still gets the moment of the
    // end.
    m_end.nTimeNs = MonotonicNs();
    m_end.nCpuNs = ProcessCpuNs();
}

CBenchFront::SEnd CBenchFront::LastEnd() const
{
    std::lock_guard<std::mutex> guard(m_endLock);
    return m_end;
}

void CBenchFront::ClearEnd()
{
    std::lock_guard<std::mutex> guard(m_endLock);
    m_end = SEnd();
}
