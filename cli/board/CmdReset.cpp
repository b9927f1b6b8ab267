// reset: the "Reset + Con" loop of the engine's host with the command-line
// tool's own test of success, then the prompt.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliSignals.h"

int RunReset(CCliSession& session, const SCliStep& step, SChainFile*)
{
    const std::string strWhat = CommandText(session, step, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;

    CProgrammer& programmer = session.Programmer();
    CGuiThread& gui = session.Gui();
    CProgrammerHost& host = session.Host();
    const SHostMark mark = host.Mark();
    long nRxBefore = 0;
    bool bEngineFailed = false;
    ECliWait eQuiet = ECliWait::DONE;

    SResetConnectFront front;
    // The banner flag alone can be missed: while the engine waits for the
    // banner it clears the flag within a tick of seeing banner and prompt
    // together. Its bootloader notification stays counted.
    front.found = [&] { return programmer.IsBootloaderFound() || host.Seen(mark, PROG_NOTIFY_BOOTLOADER); };
    front.poll = [&] {
        gui.PumpOne();
        session.Flush();
        return !IsInterrupted();
    };
    front.goOn = [&] {
        nRxBefore = session.RxEvents();
        return !IsInterrupted();
    };
    // A board that talked during the attempt may be in the middle of a slow
    // banner, which another reset frame would only start again: it gets until
    // the line goes quiet, bounded by the watchdog.
    front.afterAttempt = [&] {
        if (session.RxEvents() == nRxBefore)
            return true;
        eQuiet = session.WaitFor([&] {
            return front.found() || host.Seen(mark, PROG_NOTIFY_ERROR) ||
                   std::chrono::steady_clock::now() - session.LastRxTime() >= CCliSession::SETTLE_QUIET;
        });
        bEngineFailed = !front.found() && host.Seen(mark, PROG_NOTIFY_ERROR);
        return eQuiet == ECliWait::DONE && !bEngineFailed;
    };

    const EResetConnect eResult = host.ResetAndConnect(session.Options().m_nUnit, front);
    if (IsInterrupted())
        return session.FailInterrupted(strWhat, "while resetting the board");
    if (eQuiet != ECliWait::DONE)
        return session.FailWait(eQuiet, strWhat, "the bootloader's banner");
    if (bEngineFailed)
        return session.FailEngine(strWhat, mark, CLI_EXIT_NO_ANSWER, CLI_CAUSE_NO_BOOTLOADER, "no bootloader banner");
    if (eResult != EResetConnect::FOUND) {
        return session.Fail(CLI_EXIT_NO_ANSWER, CLI_CAUSE_NO_BOOTLOADER, strWhat,
                            "no bootloader banner after 5 reset frames and connect requests for unit " +
                                std::to_string(session.Options().m_nUnit));
    }

    if (int nExit = WaitForPrompt(session, strWhat, mark))
        return nExit;
    session.Info("reset: bootloader of unit " + std::to_string(session.Options().m_nUnit) + " ready on " +
                 session.PortText());
    return CLI_EXIT_OK;
}
