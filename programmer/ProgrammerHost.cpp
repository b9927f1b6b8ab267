#include "ProgrammerHost.h"

#include "Pause.h"
#include "SerialWnd.h"

namespace {

constexpr int RESET_CON_ATTEMPTS = 5;
constexpr int RESET_CON_POLLS = 10;
constexpr int RESET_CON_POLL_MS = 10;
constexpr int RESET_CON_RETRY_MS = 100;

}  // namespace

CProgrammerHost::CProgrammerHost(CGuiThread& gui, CLogControl* pLog, Listener listener, SerialHandler serial)
    : m_gui(gui),
      m_pLog(pLog),
      m_listener(std::move(listener)),
      m_serialHandler(std::move(serial)),
      m_nSerialMessage(RegisterWindowMessage(SERIAL_DEFAULT_COM_MSG)),
      m_window(gui, [this](unsigned message, WPARAM wParam, LPARAM lParam) {
          return OnWindowMessage(message, wParam, lParam);
      }),
      m_pProgrammer(std::make_unique<CProgrammer>()),
      m_pEngine(m_pProgrammer.get())
{
    m_pEngine->SetLogWnd(m_pLog);
    m_pEngine->SetNotifyHandler([this](int type) { OnNotify(type); });
}

CProgrammerHost::~CProgrammerHost()
{
    // The programmer first: it releases a step waiting for the GUI thread,
    // stops its timer and closes the port, so no notification or message
    // reaches this host once it goes on.
    m_pProgrammer.reset();
}

int CProgrammerHost::OpenPort(const WString& strPortName)
{
    // No plain notification function is passed, because the handler set in the constructor takes
    // the notifications.
    return m_pEngine->OpenPort(&m_window, strPortName, nullptr);
}

LRESULT CProgrammerHost::OnWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    // reset() in the destructor empties the owning pointer before the programmer's own destructor
    // runs, so a serial message dispatched during the teardown is dropped here.
    if (message != m_nSerialMessage || !m_pProgrammer)
        return 0;
    if (m_serialHandler)
        return m_serialHandler(wParam, lParam);
    return m_pEngine->OnSerialEvent(wParam);
}

void CProgrammerHost::OnNotify(int type)
{
    if (type < PROG_NOTIFY_BOOTLOADER || type > PROG_NOTIFY_APPLICATION)
        return;
    // Also while the programmer is being destroyed: its step may still run
    // until the timer stops, and a log append then does nothing.
    switch (type) {
    case PROG_NOTIFY_PROMPT: m_pEngine->LogAppend(u"Prompt."); break;
    case PROG_NOTIFY_READY: m_pEngine->LogAppend(u"Download ready."); break;
    case PROG_NOTIFY_ERROR: m_pEngine->LogAppend(u"Download error."); break;
    default: break;
    }
    // Counted once its line is in, so a command that ends on it has its whole log.
    ++m_anCount[static_cast<std::size_t>(type)];
    if (m_listener)
        m_listener(type);
    // A front that sleeps until something is queued looks at its counts now
    // (not every notification brings a log line that would wake it).
    m_gui.Post([] {});
}

int CProgrammerHost::Count(int type) const
{
    if (type < PROG_NOTIFY_BOOTLOADER || type > PROG_NOTIFY_APPLICATION)
        return 0;
    return m_anCount[static_cast<std::size_t>(type)];
}

SHostMark CProgrammerHost::Mark() const
{
    SHostMark mark;
    for (int type = PROG_NOTIFY_BOOTLOADER; type <= PROG_NOTIFY_APPLICATION; ++type)
        mark.anCount[static_cast<std::size_t>(type)] = Count(type);
    mark.nFailure = m_pEngine->GetLastFailure().nSerial;
    return mark;
}

bool CProgrammerHost::Seen(const SHostMark& mark, int type) const
{
    // Counts only grow, so the test is strict: with 2 errors at the mark, a count of 2 is old news
    // and 3 means a new one.
    return type >= PROG_NOTIFY_BOOTLOADER && type <= PROG_NOTIFY_APPLICATION &&
           Count(type) > mark.anCount[static_cast<std::size_t>(type)];
}

bool CProgrammerHost::FailedSince(const SHostMark& mark) const
{
    // Fail numbers each record one above the last, so a repeat of the same error still differs
    // from the mark.
    return m_pEngine->GetLastFailure().nSerial != mark.nFailure;
}

EHostEnd CProgrammerHost::CommandEnd(const SHostMark& mark) const
{
    if (Seen(mark, PROG_NOTIFY_ERROR))
        return EHostEnd::FAILED;
    const CProgrammer& programmer = *m_pEngine;
    if (programmer.GetStatus() == PROG_STATUS_READY && programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND &&
        Seen(mark, PROG_NOTIFY_READY))
        return EHostEnd::READY;
    return EHostEnd::RUNNING;
}

bool CProgrammerHost::Give(int nCommand, const WString& strFile, SHostMark& mark)
{
    // Marked before the command goes in, since the timer thread may run it and notify before
    // Command returns; a later mark would swallow that notification and the wait would run to its
    // timeout.
    mark = Mark();
    return m_pEngine->Command(nCommand, strFile);
}

EHostEnd CProgrammerHost::WaitForEnd(const SHostMark& mark, std::chrono::milliseconds timeout)
{
    // Pumping, not sleeping, matters here: a step that appends to the log waits for this thread,
    // and its notification is counted only afterwards.
    m_gui.PumpUntil([&] { return CommandEnd(mark) != EHostEnd::RUNNING; }, timeout);
    return CommandEnd(mark);
}

EResetConnect CProgrammerHost::ResetAndConnect(int nUnit, const SResetConnectFront& front)
{
    CProgrammer& programmer = *m_pEngine;
    auto success = [&] {
        programmer.LogAppend(u"Bootloader found...");
        return EResetConnect::FOUND;
    };
    // The flag is not cleared first: a bootloader already announced counts.
    // The serial messages that poll() dispatches are what can set it.
    for (int nAttempt = 0; nAttempt < RESET_CON_ATTEMPTS; ++nAttempt) {
        if (nAttempt > 0)
            SleepMs(RESET_CON_RETRY_MS);
        // Asked after the retry pause, so a front that stops during it causes no further reset
        // frame.
        if (front.goOn && !front.goOn())
            return EResetConnect::ENDED;
        programmer.ResetBackplane(nUnit);
        for (int nPoll = 0; nPoll < RESET_CON_POLLS; ++nPoll) {
            if (!front.poll())
                return EResetConnect::ENDED;
            SleepMs(RESET_CON_POLL_MS);
            // Ends only the wait after the reset; the connect request still goes out, and the next
            // loop reports the success.
            if (front.found())
                break;
        }

        programmer.ConnectToBootloader();
        for (int nPoll = 0; nPoll < RESET_CON_POLLS; ++nPoll) {
            if (!front.poll())
                return EResetConnect::ENDED;
            if (front.found())
                return success();
            SleepMs(RESET_CON_POLL_MS);
        }
        // The last poll is followed by a sleep, so success is tested once more before the attempt
        // counts as failed.
        if (front.found())
            return success();
        if (front.afterAttempt && !front.afterAttempt())
            return EResetConnect::ENDED;
        if (front.found())
            return success();
    }
    return EResetConnect::NOT_FOUND;
}
