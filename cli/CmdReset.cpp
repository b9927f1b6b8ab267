// reset: the dialog's "Reset + Con" sequence, then the prompt.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliSignals.h"
#include "Pause.h"

namespace {

constexpr int RESET_ATTEMPTS = 5;
constexpr int POLLS = 10;
constexpr int POLL_PAUSE_MS = 10;
constexpr int ATTEMPT_PAUSE_MS = 100;

}  // namespace

int RunReset(CCliSession& session)
{
    const std::string strWhat = CommandText(session, SCliStep{ECliCommand::RESET, {}}, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;

    CProgrammer& programmer = session.Programmer();
    CGuiThread& gui = session.Gui();
    const CNotifyMark mark;
    // The banner flag alone can be missed: while the engine waits for the
    // banner it clears the flag within a tick of seeing banner and prompt
    // together. Its bootloader notification stays counted.
    auto found = [&] { return programmer.IsBootloaderFound() || mark.Seen(PROG_NOTIFY_BOOTLOADER); };

    bool bFound = false;
    for (int nAttempt = 0; nAttempt < RESET_ATTEMPTS && !bFound; ++nAttempt) {
        if (IsInterrupted())
            return session.Fail(CLI_EXIT_INTERRUPTED, strWhat, "interrupted");
        if (nAttempt > 0)
            SleepMs(ATTEMPT_PAUSE_MS);
        programmer.ResetBackplane(session.Options().m_nUnit);
        for (int nPoll = 0; nPoll < POLLS; ++nPoll) {
            gui.PumpOne();
            SleepMs(POLL_PAUSE_MS);
            if (found())
                break;
        }
        programmer.ConnectToBootloader();
        for (int nPoll = 0; nPoll < POLLS && !bFound; ++nPoll) {
            gui.PumpOne();
            if (found())
                bFound = true;
            else
                SleepMs(POLL_PAUSE_MS);
        }
        if (!bFound && found())
            bFound = true;
    }
    if (!bFound) {
        return session.Fail(CLI_EXIT_NO_ANSWER, strWhat,
                            "no bootloader banner after " + std::to_string(RESET_ATTEMPTS) +
                                " reset frames and connect requests for unit " +
                                std::to_string(session.Options().m_nUnit));
    }
    programmer.LogAppend(u"Bootloader found...");

    if (int nExit = WaitForPrompt(session, strWhat, mark))
        return nExit;
    session.Info("reset: bootloader of unit " + std::to_string(session.Options().m_nUnit) + " ready on " +
                 session.PortText());
    return CLI_EXIT_OK;
}
