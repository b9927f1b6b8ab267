// version: the bootloader's version text on standard output (with --json in a "version" event).
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"

int RunVersion(CCliSession& session, const SCliStep& step, SChainFile*)
{
    const std::string strWhat = CommandText(session, step, true);
    const CProgrammer& programmer = session.Programmer();
    const WString strEarlier = programmer.GetVersionText();
    SHostMark mark;
    if (int nExit = GiveCommand(session, strWhat, PROG_CMD_GET_VERSION, WString(), mark))
        return nExit;

    const ECliWait eWait =
        session.WaitFor([&] { return session.Host().CommandEnd(mark) != EHostEnd::RUNNING; });
    if (eWait != ECliWait::DONE) {
        // The engine does not echo a reply it is still collecting; its version
        // text so far tells what the board kept sending.
        const WString strSoFar = programmer.GetVersionText();
        return session.FailWait(eWait, strWhat, "the version reply", strSoFar != strEarlier ? ToLatin1Bytes(strSoFar) : "");
    }
    if (session.Host().CommandEnd(mark) != EHostEnd::READY)
        return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR, CLI_CAUSE_FAILED, "the version query failed");

    // The bytes as the board sent them.
    const std::string strVersion = ToLatin1Bytes(programmer.GetVersionText());
    if (strVersion.empty())
        return session.Fail(CLI_EXIT_BOARD_ERROR, CLI_CAUSE_NO_VERSION, strWhat,
                            "the bootloader's reply held no version text");
    // A failed write ends the chain with exit code 6 (CliChain.cpp).
    if (session.Events().IsOn())
        session.Events().Emit(session.Events().Begin("version").Bytes("text", strVersion));
    else
        WriteOutput(strVersion + "\n");
    return CLI_EXIT_OK;
}
