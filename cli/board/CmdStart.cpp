// start: the application, and its announcement.
#include "CliCommands.h"
#include "CliExitCodes.h"

int RunStart(CCliSession& session, const SCliStep& step, SChainFile*)
{
    const std::string strWhat = CommandText(session, step, true);
    SHostMark mark;
    if (int nExit = GiveCommand(session, strWhat, PROG_CMD_START_APPL, WString(), mark))
        return nExit;

    auto started = [&] { return session.Host().Seen(mark, PROG_NOTIFY_APPLICATION); };
    // The engine ends a start that its bootloader answers in Error (start-refused), as every other failure.
    const ECliWait eWait =
        session.WaitFor([&] { return started() || session.Host().Seen(mark, PROG_NOTIFY_ERROR); });
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the application to announce itself");
    if (!started())
        return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR, CLI_CAUSE_FAILED, "the start failed");
    session.Info("start: the application is running on " + session.PortText());
    return CLI_EXIT_OK;
}
