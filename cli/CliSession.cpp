#include "CliSession.h"

#include <atomic>
#include <cstdio>

#include "CliExitCodes.h"
#include "CliSignals.h"
#include "PortDiagnosis.h"
#include "SerialWnd.h"
#include "Text.h"

namespace {

constexpr auto WAIT_SLICE = std::chrono::milliseconds(20);
// The bootloader's "\r\n:>" answer at 9600 baud, its version reply at 38400.

std::atomic<int> g_anNotifyCount[PROG_NOTIFY_APPLICATION + 1];
// The programmer whose notifications are logged; set while it lives.
std::atomic<CProgrammer*> g_pNotifyProgrammer{nullptr};

}  // namespace

CCliSession::CCliSession(const CCliOptions& options)
    : m_options(options),
      m_log(m_gui),
      m_window(m_gui, [this](unsigned message, WPARAM wParam, LPARAM lParam) {
          return OnWindowMessage(message, wParam, lParam);
      }),
      m_pProgrammer(std::make_unique<CProgrammer>()),
      m_nSerialMessage(RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG))
{
    m_log.SetOnReplace([this](const WString& strText) { OnLogText(strText); });
    m_pProgrammer->SetLogWnd(&m_log);
    g_pNotifyProgrammer = m_pProgrammer.get();
}

CNotifyMark::CNotifyMark()
{
    for (int type = 0; type <= PROG_NOTIFY_APPLICATION; ++type)
        m_anCount[type] = CCliSession::NotifyCount(type);
}

bool CNotifyMark::Seen(int type) const
{
    return type >= PROG_NOTIFY_BOOTLOADER && type <= PROG_NOTIFY_APPLICATION &&
           CCliSession::NotifyCount(type) > m_anCount[type];
}

CCliSession::~CCliSession()
{
    EndLogLine();
    // The programmer goes first: it releases a step that waits for this
    // thread, stops its timer and closes the port. Only then may the
    // notification handler lose its programmer.
    m_pProgrammer.reset();
    g_pNotifyProgrammer = nullptr;
}

void CCliSession::OnProgrammerNotify(int type)
{
    if (type < PROG_NOTIFY_BOOTLOADER || type > PROG_NOTIFY_APPLICATION)
        return;
    // The dialog's log lines for the same notifications. The count goes up
    // only after the line is in, so that a command that ends on it has its
    // whole log written.
    if (CProgrammer* pProgrammer = g_pNotifyProgrammer) {
        switch (type) {
        case PROG_NOTIFY_PROMPT: pProgrammer->LogAppend(u"Prompt."); break;
        case PROG_NOTIFY_READY: pProgrammer->LogAppend(u"Download ready."); break;
        case PROG_NOTIFY_ERROR: pProgrammer->LogAppend(u"Download error."); break;
        default: break;
        }
    }
    ++g_anNotifyCount[type];
}

int CCliSession::NotifyCount(int type)
{
    if (type < PROG_NOTIFY_BOOTLOADER || type > PROG_NOTIFY_APPLICATION)
        return 0;
    return g_anNotifyCount[type];
}

LRESULT CCliSession::OnWindowMessage(unsigned message, WPARAM wParam, LPARAM)
{
    if (message != m_nSerialMessage)
        return 0;
    if (wParam & EV_RXCHAR)
        ++m_nRxEvents;
    return m_pProgrammer->OnSerialEvent(wParam);
}

void CCliSession::OnLogText(const WString& strText)
{
    if (!m_options.m_bVerbose || strText.empty())
        return;
    const std::string strBytes = ToBytes(strText);
    std::fwrite(strBytes.data(), 1, strBytes.size(), stdout);
    std::fflush(stdout);
    m_bLogLineOpen = strBytes.back() != '\n';
}

void CCliSession::EndLogLine()
{
    if (!m_bLogLineOpen)
        return;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    m_bLogLineOpen = false;
}

int CCliSession::EnsurePort(const std::string& strWhat)
{
    if (m_nPortResult >= 0)
        return m_nPortResult;

    if (m_pProgrammer->OpenPort(&m_window, FromUtf8(m_options.m_strPort), &OnProgrammerNotify)) {
        // As the dialog does once its port is open: the engine waits for the banner.
        m_pProgrammer->Command(PROG_CMD_CONNECT, WString());
        m_nPortResult = CLI_EXIT_OK;
        return m_nPortResult;
    }
    // A command on a closed port is answered with "Error: Comport".
    m_pProgrammer->Command(PROG_CMD_CONNECT, WString());
    // Only a device that did not open is looked at again: one that failed its
    // set-up is still held, by this very engine.
    std::string strReason = LastLogLine();
    if (strReason == "Unable to open the serial port!")
        strReason += " " + DiagnosePortFailure(CSerialWnd::DevicePath(FromUtf8(m_options.m_strPort)));
    m_nPortResult = Fail(CLI_EXIT_PORT, strWhat, strReason);
    return m_nPortResult;
}

ECliWait CCliSession::WaitFor(const std::function<bool()>& done, const std::function<void()>& onPoll)
{
    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.m_dTimeoutSeconds));
    auto lastActivity = Clock::now();
    long nLastRx = m_nRxEvents;
    int nLastSent = m_pProgrammer->GetLinesSent();
    int nLastState = m_pProgrammer->GetState();

    for (;;) {
        if (IsInterrupted())
            return ECliWait::INTERRUPTED;
        if (done())
            return ECliWait::DONE;
        m_gui.PumpUntil([&] { return IsInterrupted() || done(); }, WAIT_SLICE);

        const int nSent = m_pProgrammer->GetLinesSent();
        const int nState = m_pProgrammer->GetState();
        if (m_nRxEvents != nLastRx || nSent != nLastSent || nState != nLastState) {
            nLastRx = m_nRxEvents;
            nLastSent = nSent;
            nLastState = nState;
            lastActivity = Clock::now();
        }
        if (onPoll)
            onPoll();
        if (IsInterrupted())
            return ECliWait::INTERRUPTED;
        if (done())
            return ECliWait::DONE;
        if (Clock::now() - lastActivity >= timeout)
            return ECliWait::TIMEOUT;
    }
}

std::string CCliSession::PortText() const
{
    const std::string strDevice = CSerialWnd::DevicePath(FromUtf8(m_options.m_strPort));
    if (strDevice == m_options.m_strPort)
        return strDevice;
    return m_options.m_strPort + " (" + strDevice + ")";
}

std::string CCliSession::StatusText() const
{
    const int nStatus = m_pProgrammer->GetStatus();
    if (nStatus == PROG_STATUS_BUSY) {
        const std::string strAction = ToUtf8(m_pProgrammer->GetActionText());
        return strAction.empty() ? std::string(ProgStatusText(nStatus)) : strAction;
    }
    return ProgStatusText(nStatus);
}

std::string CCliSession::LastLogLine() const
{
    // The log belongs to this thread; nothing else changes it while we read.
    std::string strText = ToUtf8(m_log.Text());
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    const std::size_t nBreak = strText.find_last_of("\r\n");
    return nBreak == std::string::npos ? strText : strText.substr(nBreak + 1);
}

void CCliSession::Info(const std::string& strLine) const
{
    if (m_options.m_bQuiet)
        return;
    std::fprintf(stderr, "%s\n", strLine.c_str());
}

int CCliSession::Fail(int nExit, const std::string& strWhat, const std::string& strReason,
                      bool bWithStatus) const
{
    std::string strLine = "quorvane-cli: " + strWhat + ": " + strReason;
    if (bWithStatus)
        strLine += " (" + StatusText() + ")";
    std::fprintf(stderr, "%s\n", strLine.c_str());
    return nExit;
}

int CCliSession::FailWait(ECliWait eWait, const std::string& strWhat, const std::string& strWaitingFor) const
{
    if (eWait == ECliWait::INTERRUPTED)
        return Fail(CLI_EXIT_INTERRUPTED, strWhat, "interrupted while waiting for " + strWaitingFor);
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%g", m_options.m_dTimeoutSeconds);
    return Fail(CLI_EXIT_NO_ANSWER, strWhat,
                "no answer within " + std::string(szSeconds) + " s while waiting for " + strWaitingFor);
}
