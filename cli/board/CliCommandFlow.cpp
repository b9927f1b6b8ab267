// What the commands share: their names in messages, handing a command to the
// engine, and telling when the engine is done with it.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "ShownText.h"

std::string CommandText(const CCliSession& session, const SCliStep& step, bool bWithPort)
{
    std::string strText = step.Name();
    if (!step.strFile.empty())
        strText += " " + ShownText(step.strFile);
    if (bWithPort)
        strText += " on " + session.PortText();
    return strText;
}

int GiveCommand(CCliSession& session, const std::string& strWhat, int nCommand, const WString& strFile,
                SHostMark& mark)
{
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;
    if (int nExit = ConnectIfNeeded(session, strWhat))
        return nExit;
    if (int nExit = session.Settle(strWhat))
        return nExit;
    if (!session.Host().Give(nCommand, strFile, mark))
        return session.FailEngine(strWhat, mark, CLI_EXIT_BOARD_ERROR, CLI_CAUSE_NOT_TAKEN,
                                  "the engine did not take the command");
    return CLI_EXIT_OK;
}
