// reset: the dialog's "Reset + Con" sequence, then the prompt.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliSignals.h"

namespace {

constexpr int RESET_ATTEMPTS = 5;
// As the dialog's loop: ten polls of 10 ms after each frame and request, and a
// pause before every attempt but the first.
constexpr auto POLL_TIME = std::chrono::milliseconds(100);
constexpr auto ATTEMPT_PAUSE = std::chrono::milliseconds(100);
constexpr auto PUMP_SLICE = std::chrono::milliseconds(20);

}  // namespace

int RunReset(CCliSession& session)
{
    const std::string strWhat = CommandText(session, SCliStep{ECliCommand::RESET, {}}, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;

    CProgrammer& programmer = session.Programmer();
    CGuiThread& gui = session.Gui();
    const CProgrammerHost& host = session.Host();
    const SHostMark mark = host.Mark();
    // The banner flag alone can be missed: while the engine waits for the
    // banner it clears the flag within a tick of seeing banner and prompt
    // together. Its bootloader notification stays counted.
    auto found = [&] { return programmer.IsBootloaderFound() || host.Seen(mark, PROG_NOTIFY_BOOTLOADER); };
    // In slices, so that a signal taken by another thread is seen soon.
    auto pump = [&](std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!found() && !IsInterrupted() && std::chrono::steady_clock::now() < end)
            gui.PumpUntil([&] { return found() || IsInterrupted(); }, PUMP_SLICE);
    };

    bool bFound = false;
    for (int nAttempt = 0; nAttempt < RESET_ATTEMPTS && !bFound; ++nAttempt) {
        if (nAttempt > 0)
            pump(ATTEMPT_PAUSE);
        if (IsInterrupted())
            return session.FailInterrupted(strWhat, "while resetting the board");
        const long nRxBefore = session.RxEvents();
        programmer.ResetBackplane(session.Options().m_nUnit);
        pump(POLL_TIME);
        programmer.ConnectToBootloader();
        pump(POLL_TIME);
        bFound = found();
        if (bFound || session.RxEvents() == nRxBefore)
            continue;
        // The board is talking: a slow one may be in the middle of its banner,
        // which another reset frame would only start again. It gets until the
        // line goes quiet, bounded by the watchdog.
        const ECliWait eWait = session.WaitFor([&] {
            return found() || host.Seen(mark, PROG_NOTIFY_ERROR) ||
                   std::chrono::steady_clock::now() - session.LastRxTime() >= CCliSession::SETTLE_QUIET;
        });
        if (eWait != ECliWait::DONE)
            return session.FailWait(eWait, strWhat, "the bootloader's banner");
        bFound = found();
        if (!bFound && host.Seen(mark, PROG_NOTIFY_ERROR))
            return session.FailEngine(strWhat, mark, CLI_EXIT_NO_ANSWER, "no bootloader banner");
    }
    if (IsInterrupted())
        return session.FailInterrupted(strWhat, "while resetting the board");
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
