#include "ProgrammerFixture.h"

std::string Narrow(const WString& text) { return ToLatin1Bytes(text); }

ProgrammerTest::ProgrammerTest()
    : m_host(m_gui, &m_log,
             [this](int type) {
                 std::lock_guard<std::mutex> guard(m_notifyLock);
                 m_notifications.push_back(type);
             }),
      m_pProg(&m_host.Programmer())
{
}

ProgrammerTest::~ProgrammerTest()
{
    g_bClosing = 0;
}

void ProgrammerTest::OpenPort(bool bStopTimer)
{
    if (bStopTimer)
        CProgrammerProbe::StopTimer(*m_pProg);
    ASSERT_EQ(1, m_host.OpenPort(FromUtf8(m_board.SlavePath())));
    ClearLog();
}

void ProgrammerTest::BoardSends(const std::string& bytes)
{
    CProgrammerProbe::SetFlags(*m_pProg, m_pProg->IsBootloaderFound(), CProgrammerProbe::IsPromptSeen(*m_pProg), 0);
    const unsigned nWakes = CProgrammerProbe::WakeRequests(*m_pProg);
    m_board.Write(bytes);
    // Read on the GUI thread, or, in a reply-driven transfer, announced by the
    // port's hook for the driver to read at the next step.
    m_gui.PumpUntil(
        [&] { return CProgrammerProbe::DataReceived(*m_pProg) || CProgrammerProbe::WakeRequests(*m_pProg) != nWakes; },
        std::chrono::milliseconds(2000));
    // A pty may hand over a long text in several pieces: take what is still on its way.
    m_gui.PumpFor(std::chrono::milliseconds(bytes.size() > 64 ? 20 : 5));
}

std::string ProgrammerTest::Wire(std::size_t want, int ms) { return m_board.Read(std::chrono::milliseconds(ms), want); }

std::string ProgrammerTest::LogText() { return Narrow(m_log.Text()); }

void ProgrammerTest::ClearLog() { m_log.SetText(WString()); }

void ProgrammerTest::UsePace(bool bReplyDriven)
{
    m_pProg->SetReplyDriven(bReplyDriven);
    m_pClock.reset();
    if (bReplyDriven)
        m_pClock = std::make_unique<CEngineClock>(*m_pProg);
}

void ProgrammerTest::Step()
{
    if (m_pClock)
        m_pClock->Tick();
    else
        m_pProg->Step();
}

void ProgrammerTest::Steps(int n)
{
    for (int i = 0; i < n; ++i)
        Step();
}

void PacedProgrammerTest::OpenPortPaced()
{
    OpenPort();
    UsePace(GetParam());
}

std::string PaceName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "ReplyDriven" : "TickPaced";
}
