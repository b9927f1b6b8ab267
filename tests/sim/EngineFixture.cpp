#include "EngineFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

std::mutex s_mutexNotifications;
std::vector<int> s_notifications;

}  // namespace

std::vector<int> CEngineFixture::Notifications()
{
    std::lock_guard<std::mutex> lock(s_mutexNotifications);
    return s_notifications;
}

void CEngineFixture::ClearNotifications()
{
    std::lock_guard<std::mutex> lock(s_mutexNotifications);
    s_notifications.clear();
}

void CEngineFixture::RecordNotification(int nType)
{
    std::lock_guard<std::mutex> lock(s_mutexNotifications);
    s_notifications.push_back(nType);
}

CEngineFixture::CEngineFixture()
{
    ClearNotifications();
    static const unsigned s_nSerialMsg = RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG);
    m_pWindow = std::make_unique<CWindow>(m_gui, [this](unsigned nMessage, WPARAM wParam, LPARAM) -> LRESULT {
        if (nMessage == s_nSerialMsg && m_pProg)
            return m_pProg->OnSerialEvent(wParam);
        return 0;
    });
}

CEngineFixture::~CEngineFixture()
{
    // The programmer stops its timer and closes the port before the window
    // that receives its events goes, and both before the board.
    m_pProg.reset();
    m_pWindow.reset();
    if (m_pSim)
        m_pSim->Stop();
    for (const std::string& strFile : m_files)
        std::remove(strFile.c_str());
}

void CEngineFixture::StartBoard(const CSimOptions& options)
{
    m_pSim = std::make_unique<CBackplaneSim>(options, [](const std::string&) {});
    std::string strError;
    ASSERT_TRUE(m_pSim->Start(strError)) << strError;
    m_pProg = std::make_unique<CProgrammer>();
    m_pProg->SetLogWnd(&m_log);
    ASSERT_EQ(m_pProg->OpenPort(m_pWindow.get(), FromUtf8(m_pSim->SlavePath()), &RecordNotification), 1)
        << LogText();
}

bool CEngineFixture::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return m_gui.PumpUntil(done, timeout);
}

void CEngineFixture::Connect(int nUnit)
{
    auto countPrompts = [] {
        const std::vector<int> notifications = Notifications();
        return std::count(notifications.begin(), notifications.end(), PROG_NOTIFY_PROMPT);
    };
    const auto nPrompts = countPrompts();
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    if (nUnit < 0)
        m_pProg->ConnectToBootloader();
    else
        m_pProg->ResetBackplane(nUnit);
    ASSERT_TRUE(PumpUntil([&] {
        return m_pProg->GetState() == PROG_STATE_WAIT_FOR_COMMAND && countPrompts() > nPrompts;
    })) << LogText();
}

int CEngineFixture::RunCommand(int nCommand, const std::string& strPath)
{
    m_pProg->Command(nCommand, FromUtf8(strPath));
    // The command is taken at once; the steps after it leave the waiting state.
    PumpUntil([this] {
        const int eState = m_pProg->GetState();
        const int eStatus = m_pProg->GetStatus();
        // An error is complete once its step has set the status (and closed the file).
        return (eState == PROG_STATE_WAIT_FOR_COMMAND && eStatus == PROG_STATUS_READY) ||
               (eState == PROG_STATE_ERROR && eStatus >= PROG_STATUS_ERROR);
    }, 30s);
    return m_pProg->GetState();
}

std::string CEngineFixture::WriteHexFile(const std::string& strName, const std::vector<std::string>& lines,
                                         const std::string& strLineEnd, bool bFinalLineEnd)
{
    const std::string strPath = ::testing::TempDir() + "qv_e2e_" + std::to_string(::getpid()) + "_" + strName + ".hex";
    std::ofstream file(strPath, std::ios::binary);
    for (std::size_t i = 0; i < lines.size(); ++i)
        file << lines[i] << (i + 1 < lines.size() || bFinalLineEnd ? strLineEnd : "");
    m_files.push_back(strPath);
    return strPath;
}

std::string CEngineFixture::LogText() const { return ToUtf8(m_log.Text()); }
