// What the commands share: their names in messages, handing a command to the
// engine, and telling when the engine is done with it.
#include "CliCommands.h"
#include "CliExitCodes.h"

std::string CommandText(const CCliSession& session, const SCliStep& step, bool bWithPort)
{
    std::string strText = CliCommandName(step.eCommand);
    if (!step.strFile.empty())
        strText += " " + step.strFile;
    if (bWithPort)
        strText += " on " + session.PortText();
    return strText;
}

// An error notification is tested first, so it wins even when the engine is already waiting for
// the next command. Status and state alone do not make READY: the mark must also have seen a ready
// or prompt notification.
ECommandEnd CommandEnd(const CProgrammer& programmer, const CNotifyMark& mark)
{
    if (mark.Seen(PROG_NOTIFY_ERROR))
        return ECommandEnd::FAILED;
    if (programmer.GetStatus() == PROG_STATUS_READY && programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND &&
        (mark.Seen(PROG_NOTIFY_READY) || mark.Seen(PROG_NOTIFY_PROMPT)))
        return ECommandEnd::READY;
    return ECommandEnd::RUNNING;
}

int GiveCommand(CCliSession& session, const std::string& strWhat, int nCommand, const WString& strFile,
                CNotifyMark& mark, unsigned& nFailureSerial)
{
    // A nonzero code from any of these three steps ends the call, with mark and nFailureSerial
    // left as the caller had them.
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;
    if (int nExit = ConnectIfNeeded(session, strWhat))
        return nExit;
    if (int nExit = session.Settle(strWhat))
        return nExit;
    CProgrammer& programmer = session.Programmer();
    // Both are taken after connecting and settling but before Command, so that what those steps
    // caused is not read as this command's result.
    mark = CNotifyMark();
    nFailureSerial = programmer.GetLastFailure().nSerial;
    if (!programmer.Command(nCommand, strFile))
        return session.FailEngine(strWhat, nFailureSerial, CLI_EXIT_BOARD_ERROR, "the engine did not take the command");
    return CLI_EXIT_OK;
}
