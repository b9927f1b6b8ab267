/*
 * Puts the engine's host and a simulated board together for a test and drives them from the test's
 * thread. StartBoard must come before Connect and RunCommand, which use the host it makes;
 * WriteHexFile needs neither. Both take a mark, give their command and wait for what comes after
 * that mark. Notifications come in through the host's listener and are shared with the test under
 * m_notifyLock.
 */
#include "EngineFixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "HexWriter.h"

std::vector<int> CEngineFixture::Notifications() const
{
    // The listener may append at the same moment, so the caller gets a copy made under the lock.
    std::lock_guard<std::mutex> lock(m_notifyLock);
    return m_notifications;
}

void CEngineFixture::ClearNotifications()
{
    std::lock_guard<std::mutex> lock(m_notifyLock);
    m_notifications.clear();
}

CEngineFixture::~CEngineFixture()
{
    // The programmer stops its timer and closes the port before the window
    // that receives its events goes (the host sees to that), and both before
    // the board.
    m_pHost.reset();
    // A test that never started a board has none to stop.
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
    m_pHost = std::make_unique<CProgrammerHost>(m_gui, &m_log, [this](int nType) {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        m_notifications.push_back(nType);
    });
    // Points into the host, so it is valid only as long as m_pHost is.
    m_pProg = &m_pHost->Programmer();
    ASSERT_EQ(m_pHost->OpenPort(FromUtf8(m_pSim->SlavePath())), 1) << LogText();
}

bool CEngineFixture::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return m_gui.PumpUntil(done, timeout);
}

void CEngineFixture::Connect(int nUnit)
{
    // Taken before the command: on a second Connect the state and an old prompt notification would
    // otherwise end the wait at once.
    const SHostMark mark = m_pHost->Mark();
    m_pProg->Command(PROG_CMD_CONNECT, u"");
    if (nUnit < 0)
        m_pProg->ConnectToBootloader();
    else
        m_pProg->ResetBackplane(nUnit);
    ASSERT_TRUE(PumpUntil([&] {
        return m_pProg->GetState() == PROG_STATE_WAIT_FOR_COMMAND && m_pHost->Seen(mark, PROG_NOTIFY_PROMPT);
    })) << LogText();
}

int CEngineFixture::RunCommand(int nCommand, const std::string& strPath)
{
    SHostMark mark;
    // A gtest ASSERT cannot be used in a function that returns a value, so a refused command is
    // recorded as a failure and the present state returned.
    if (!m_pHost->Give(nCommand, FromUtf8(strPath), mark)) {
        ADD_FAILURE() << "command " << nCommand << " not taken in state " << m_pProg->GetState();
        return m_pProg->GetState();
    }
    // An error has ended once its notification is in: its status set, its
    // file closed and its line logged.
    m_pHost->WaitForEnd(mark, 30s);
    return m_pProg->GetState();
}

std::string CEngineFixture::WriteHexFile(const std::string& strName, const std::vector<std::string>& lines,
                                         const std::string& strLineEnd, bool bFinalLineEnd)
{
    const std::string strPath = ::testing::TempDir() + "qv_e2e_" + std::to_string(::getpid()) + "_" + strName + ".hex";
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is handed out.
    std::ofstream(strPath, std::ios::binary) << HexText(lines, strLineEnd, bFinalLineEnd);
    m_files.push_back(strPath);
    return strPath;
}

std::string CEngineFixture::LogText() const { return ToUtf8(m_log.Text()); }
