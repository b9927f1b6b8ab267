// connect: the connect request, then the prompt.
#include <chrono>

#include "CliCommands.h"
#include "CliExitCodes.h"

namespace {

// Longer than the engine's pause after a prompt request, so that a banner
// answered with "iI" has had its prompt by the end of it.
constexpr auto QUIET_BEFORE_NEXT = std::chrono::milliseconds(250);
constexpr auto MAX_SETTLE = std::chrono::seconds(2);

}  // namespace

int WaitForPrompt(CCliSession& session, const std::string& strWhat, const CNotifyMark& mark)
{
    using Clock = std::chrono::steady_clock;
    CProgrammer& programmer = session.Programmer();
    auto atPrompt = [&] {
        return mark.Seen(PROG_NOTIFY_PROMPT) && programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND;
    };
    ECliWait eWait = session.WaitFor(atPrompt);
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the bootloader's prompt");

    // The settling is bounded: a board that chatters on still gets its command.
    const auto settleEnd = Clock::now() + MAX_SETTLE;
    auto quietSince = Clock::now();
    long nRx = session.RxEvents();
    eWait = session.WaitFor([&] {
        const auto now = Clock::now();
        if (session.RxEvents() != nRx) {
            nRx = session.RxEvents();
            quietSince = now;
        }
        const bool bWaiting = programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND;
        return bWaiting && (now - quietSince >= QUIET_BEFORE_NEXT || now >= settleEnd);
    });
    if (eWait != ECliWait::DONE)
        return session.FailWait(eWait, strWhat, "the bootloader's prompt");
    return CLI_EXIT_OK;
}

int ConnectIfNeeded(CCliSession& session, const std::string& strWhat)
{
    if (session.Programmer().GetState() == PROG_STATE_WAIT_FOR_COMMAND)
        return CLI_EXIT_OK;
    session.Info("connecting to the bootloader on " + session.PortText());
    const CNotifyMark mark;
    session.Programmer().ConnectToBootloader();
    return WaitForPrompt(session, strWhat, mark);
}

int RunConnect(CCliSession& session)
{
    const std::string strWhat = CommandText(session, SCliStep{ECliCommand::CONNECT, {}}, true);
    if (int nExit = session.EnsurePort(strWhat))
        return nExit;
    const CNotifyMark mark;
    session.Programmer().ConnectToBootloader();
    if (int nExit = WaitForPrompt(session, strWhat, mark))
        return nExit;
    session.Info("connect: bootloader prompt on " + session.PortText());
    return CLI_EXIT_OK;
}
