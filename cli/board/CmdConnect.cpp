// connect: the connect request, then the prompt.
#include "CliCommands.h"
#include "CliExitCodes.h"

int WaitForPrompt(CCliSession& session, const std::string& strWhat, const SHostMark& mark)
{
    const CProgrammerHost& host = session.Host();
    auto atPrompt = [&] {
        return host.Seen(mark, PROG_NOTIFY_PROMPT) && host.Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND;
    };
    // Judged once: a second banner (the reset's, then the connect request's)
    // may send the engine after the prompt again a moment later, which the
    // settling before the next command waits out.
    bool bAtPrompt = false;
    const ECliWait eWait = session.WaitFor([&] {
        bAtPrompt = atPrompt();
        return bAtPrompt || host.Seen(mark, PROG_NOTIFY_ERROR);
    });
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the bootloader's prompt");
    if (!bAtPrompt)
        return session.FailEngine(strWhat, mark, CLI_EXIT_NO_ANSWER, CLI_CAUSE_NO_BOOTLOADER,
                                  "the bootloader was not reached");
    return CLI_EXIT_OK;
}

int ConnectIfNeeded(CCliSession& session, const std::string& strWhat)
{
    if (session.Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND)
        return CLI_EXIT_OK;
    session.Info("connecting to the bootloader on " + session.PortText());
    const SHostMark mark = session.Host().Mark();
    session.Programmer().ConnectToBootloader();
    return WaitForPrompt(session, strWhat, mark);
}

int RunConnect(CCliSession& session, const SCliStep& step, SChainFile*)
{
    const std::string strWhat = CommandText(session, step, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;
    const SHostMark mark = session.Host().Mark();
    session.Programmer().ConnectToBootloader();
    if (int nExit = WaitForPrompt(session, strWhat, mark))
        return nExit;
    session.Info("connect: bootloader prompt on " + session.PortText());
    return CLI_EXIT_OK;
}
