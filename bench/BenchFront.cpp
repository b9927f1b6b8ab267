#include "BenchFront.h"

#include <ctime>
#include <mutex>

#include "SerialWnd.h"
#include "WireTap.h"

namespace {

constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(250);

std::mutex g_endLock;
CBenchFront::SEnd g_end;
// The programmer whose log takes the notification lines; set while it lives.
std::atomic<CProgrammer*> g_pNotifyProgrammer{nullptr};

}  // namespace

std::int64_t ProcessCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

CBenchFront::CBenchFront()
    : m_log(m_gui),
      m_window(m_gui, [this](unsigned message, WPARAM wParam, LPARAM lParam) {
          return OnWindowMessage(message, wParam, lParam);
      }),
      m_pProgrammer(std::make_unique<CProgrammer>()),
      m_nSerialMessage(RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG))
{
    m_pProgrammer->SetLogWnd(&m_log);
    g_pNotifyProgrammer = m_pProgrammer.get();
}

CBenchFront::~CBenchFront()
{
    m_pProgrammer.reset();
    g_pNotifyProgrammer = nullptr;
}

bool CBenchFront::OpenPort(const std::string& strDevice)
{
    return m_pProgrammer->OpenPort(&m_window, FromUtf8(strDevice), &OnProgrammerNotify) == 1;
}

bool CBenchFront::Connect(std::chrono::milliseconds timeout)
{
    m_pProgrammer->Command(PROG_CMD_CONNECT, WString());
    m_pProgrammer->ConnectToBootloader();
    bool bDone = false;
    Run(timeout, [&] {
        bDone = m_pProgrammer->GetState() == PROG_STATE_WAIT_FOR_COMMAND;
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
        m_gui.PumpFor(std::min(REFRESH_PERIOD, left + std::chrono::milliseconds(1)));
        OnRefresh();
        if (onRefresh && onRefresh())
            return;
    }
}

void CBenchFront::OnRefresh()
{
    // What the dialog's refresh reads every 250 ms.
    (void)m_pProgrammer->GetStatus();
    (void)m_pProgrammer->GetProgressPercent();
    (void)m_pProgrammer->GetActionText();
}

LRESULT CBenchFront::OnWindowMessage(unsigned message, WPARAM wParam, LPARAM)
{
    if (message != m_nSerialMessage)
        return 0;
    return m_pProgrammer->OnSerialEvent(wParam);
}

void CBenchFront::OnProgrammerNotify(int type)
{
    if (type == PROG_NOTIFY_READY || type == PROG_NOTIFY_ERROR) {
        std::lock_guard<std::mutex> guard(g_endLock);
        g_end.nType = type;
        g_end.nTimeNs = MonotonicNs();
        g_end.nCpuNs = ProcessCpuNs();
    }
    CProgrammer* pProgrammer = g_pNotifyProgrammer;
    if (!pProgrammer)
        return;
    // The dialog's log lines for the same notifications.
    switch (type) {
    case PROG_NOTIFY_PROMPT: pProgrammer->LogAppend(u"Prompt."); break;
    case PROG_NOTIFY_READY: pProgrammer->LogAppend(u"Download ready."); break;
    case PROG_NOTIFY_ERROR: pProgrammer->LogAppend(u"Download error."); break;
    default: break;
    }
}

CBenchFront::SEnd CBenchFront::LastEnd()
{
    std::lock_guard<std::mutex> guard(g_endLock);
    return g_end;
}

void CBenchFront::ClearEnd()
{
    std::lock_guard<std::mutex> guard(g_endLock);
    g_end = SEnd();
}
