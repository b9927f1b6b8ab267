// version: the bootloader's version text on standard output.
#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"

int RunVersion(CCliSession& session)
{
    const std::string strWhat = CommandText(session, SCliStep{ECliCommand::VERSION, {}}, true);
    CNotifyMark mark;
    if (int nExit = GiveCommand(session, strWhat, PROG_CMD_GET_VERSION, WString(), mark))
        return nExit;
    const CProgrammer& programmer = session.Programmer();

    const ECliWait eWait =
        session.WaitFor([&] { return CommandEnd(programmer, mark) != ECommandEnd::RUNNING; });
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the version reply");
    if (CommandEnd(programmer, mark) != ECommandEnd::READY)
        return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat, "the version query failed");

    // The bytes as the board sent them.
    const std::string strVersion = ToBytes(programmer.GetVersionText());
    if (strVersion.empty())
        return session.Fail(CLI_EXIT_BOARD_ERROR, strWhat, "the bootloader's reply held no version text");
    session.EndLogLine();
    std::printf("%s\n", strVersion.c_str());
    std::fflush(stdout);
    return CLI_EXIT_OK;
}
