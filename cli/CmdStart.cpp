// start: the application, and its announcement.
#include "CliCommands.h"
#include "CliExitCodes.h"

int RunStart(CCliSession& session)
{
    const std::string strWhat = CommandText(session, SCliStep{ECliCommand::START, {}}, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;
    if (int nExit = ConnectIfNeeded(session, strWhat))
        return nExit;

    CProgrammer& programmer = session.Programmer();
    const CNotifyMark mark;
    programmer.Command(PROG_CMD_START_APPL, WString());
    if (programmer.GetStatus() != PROG_STATUS_BUSY)
        return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat, "the engine did not take the command");

    auto started = [&] { return mark.Seen(PROG_NOTIFY_APPLICATION); };
    const ECliWait eWait = session.WaitFor([&] {
        return started() || mark.Seen(PROG_NOTIFY_BOOTLOADER) || mark.Seen(PROG_NOTIFY_ERROR);
    });
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the application to announce itself");
    if (!started()) {
        return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat,
                            "the board refused: its bootloader announced itself instead of the application");
    }
    session.Info("start: the application is running on " + session.PortText());
    return CLI_EXIT_OK;
}
