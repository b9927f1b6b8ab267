/*
 * Two stream objects do the work here: StandardOutput() and the one Messages() returns once it has
 * its note on lost lines. Text enters through the write functions and DrainOutput moves it on.
 * FinishOutput or DeliverOutput then waits for the rest, and only the former lets a signal end
 * that wait.
 */
#include "CliOutput.h"

#include "CliExitCodes.h"
#include "CliSignals.h"
#include "OutStream.h"

namespace {

COutStream& Messages()
{
    // The initializer of a local static runs once, even with several threads calling, so the note
    // is set before the first message written here.
    static COutStream& s_stream = [] () -> COutStream& {
        COutStream& stream = StandardError();
        stream.SetLostNote([](long nLost) {
            return "quorvane-cli: " + std::to_string(nLost) + " lines of standard error were lost: nothing read it for " +
                   std::to_string(COutStream::STALL_LIMIT.count() / 1000) + " s\n";
        });
        return stream;
    }();
    return s_stream;
}

}  // namespace

bool WriteOutput(std::string_view text)
{
    return StandardOutput().Write(text);
}

void WriteMessage(std::string_view text)
{
    Messages().Write(text);
}

void DrainOutput()
{
    StandardOutput().Drain();
    Messages().Drain();
}

bool OutputFailed()
{
    return StandardOutput().Failed();
}

std::string OutputProblem()
{
    return StandardOutput().Problem();
}

int FinishOutput(int nExit)
{
    const bool bDelivered = StandardOutput().Finish(IsInterrupted);
    int nFinal = nExit;
    if (nExit == CLI_EXIT_OK && !bDelivered) {
        if (OutputFailed()) {
            WriteMessage("quorvane-cli: standard output cannot be written (" + OutputProblem() + ")\n");
            nFinal = CLI_EXIT_OUTPUT;
        } else {
            nFinal = InterruptExitCode();
        }
    }
    // Standard error comes last, so that the line about standard output written above still goes
    // out.
    Messages().Finish(IsInterrupted);
    return nFinal;
}

bool DeliverOutput()
{
    const bool bDelivered = StandardOutput().Finish([] { return false; });
    Messages().Finish([] { return false; });
    return bDelivered && !OutputFailed();
}

void ResetOutputError()
{
    StandardOutput().Reset();
    Messages().Reset();
}
