/*
 * Plays the board for tests of the programmer over a pseudo-terminal: the test writes and reads
 * the master side while the programmer opens the slave by its path. Serial events arrive as a
 * registered window message, which the fixture's window hands to OnSerialEvent while the test
 * pumps the GUI thread. BoardSends therefore clears the data flag, writes, and pumps until the
 * flag is set again. Notifications gather in one process-wide list that each fixture's constructor
 * empties.
 */
#include "ProgrammerProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "SerialWnd.h"

std::vector<int>& Notifications()
{
    static std::vector<int> s_notifications;
    return s_notifications;
}

static std::mutex g_notifyLock;

void RecordNotification(int type)
{
    std::lock_guard<std::mutex> guard(g_notifyLock);
    Notifications().push_back(type);
}

std::string Narrow(const WString& text) { return ToLatin1Bytes(text); }

CPtyBoard::CPtyBoard()
{
    char name[256] = {};
    // The slave handle stays open until the destructor, so the master sees no hang-up when the
    // programmer closes its own handle.
    if (openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Without raw mode the terminal layer would echo the board's bytes, translate line ends and
    // hold text back until a newline.
    termios tio{};
    tcgetattr(m_nSlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_nSlave, TCSANOW, &tio);
    m_strPath = name;
}

CPtyBoard::~CPtyBoard()
{
    CloseMaster();
    if (m_nSlave >= 0)
        close(m_nSlave);
}

void CPtyBoard::CloseMaster()
{
    if (m_nMaster >= 0)
        close(m_nMaster);
    // The -1 makes a second call harmless, as when the destructor follows an explicit close.
    m_nMaster = -1;
}

void CPtyBoard::Send(const std::string& bytes)
{
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n <= 0)
            return;
        nDone += static_cast<std::size_t>(n);
    }
}

std::string CPtyBoard::Read(std::chrono::milliseconds timeout, std::size_t want)
{
    std::string result;
    // One deadline covers the whole call, so trickling bytes cannot extend it. A read takes up to
    // 512 bytes, so the result can be longer than `want`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (result.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_nMaster, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(m_nMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

ProgrammerTest::ProgrammerTest()
{
    Notifications().clear();
    m_pProg = std::make_unique<CProgrammer>();
    static const unsigned s_nSerialMsg = RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG);
    m_pWindow = std::make_unique<CWindow>(m_gui, [this](unsigned message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == s_nSerialMsg && m_pProg)
            return m_pProg->OnSerialEvent(wParam);
        return 0;
    });
    m_pProg->SetLogWnd(&m_log);
}

ProgrammerTest::~ProgrammerTest()
{
    // The programmer goes first, as OpenPort gave it a pointer to the window.
    m_pProg.reset();
    m_pWindow.reset();
    g_bClosing = 0;
}

void ProgrammerTest::OpenPort(bool bStopTimer)
{
    if (bStopTimer)
        m_pProg->StopTimer();
    ASSERT_EQ(1, m_pProg->OpenPort(m_pWindow.get(), FromUtf8(m_board.Path()), &RecordNotification));
    ClearLog();
}

void ProgrammerTest::BoardSends(const std::string& bytes)
{
    CProgrammerProbe::SetFlags(*m_pProg, m_pProg->IsBootloaderFound(), m_pProg->IsPromptSeen(), 0);
    m_board.Send(bytes);
    m_gui.PumpUntil([this] { return CProgrammerProbe::DataReceived(*m_pProg); }, std::chrono::milliseconds(2000));
    // A pty may hand over a long text in several pieces: take what is still on its way.
    m_gui.PumpFor(std::chrono::milliseconds(bytes.size() > 64 ? 20 : 5));
}

std::string ProgrammerTest::Wire(std::size_t want, int ms) { return m_board.Read(std::chrono::milliseconds(ms), want); }

std::string ProgrammerTest::LogText() { return Narrow(m_log.Text()); }

void ProgrammerTest::ClearLog() { m_log.SetText(WString()); }

void ProgrammerTest::Steps(int n)
{
    for (int i = 0; i < n; ++i)
        m_pProg->Step();
}
