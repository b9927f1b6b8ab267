// The tool's two standard streams. Standard output is its data (the version
// text, the ports list, the --json events, --help), standard error its
// messages for people (progress, the failure line, --verbose). Every write
// goes through here, and none ever waits for a reader (COutStream): a pipe
// nobody reads or a terminal held with Ctrl-S cannot hold the run, its
// watchdog, its signals or the release of the port.
//
// Standard output fails as a full disk does when its reader takes nothing
// for COutStream::STALL_LIMIT while data waits, or too much waits; the
// first failure is kept, so that the tool ends with exit code 6 instead of
// a success that lost its data. What standard error cannot deliver in that
// time is dropped and noted once it takes text again: the run goes on.
//
// Main thread (the engine's trace may write standard error from any thread).
#pragma once

#include <string>
#include <string_view>

// False when the text could not be written (now or earlier).
bool WriteOutput(std::string_view text);
// A message for people, its line end included.
void WriteMessage(std::string_view text);
// Hands both streams what they take now; called in every slice of a wait.
void DrainOutput();
// True once standard output has failed; OutputProblem says why
// ("No space left on device", "nothing read it for 5 s").
bool OutputFailed();
std::string OutputProblem();
// The end of the run: waits for what is queued, until it goes out, its
// reader stalls, or a signal comes. An exit code of 0 becomes 6 when data did
// not reach standard output (129, 130 or 143 when a signal ended the wait); any
// other stays.
int FinishOutput(int nExit);
// Waits for what is queued on both streams, until it goes out or its reader
// stalls (a signal does not cut it short). True when standard output has
// delivered everything.
bool DeliverOutput();
// For the tests in one process: forget an earlier failure and look at the
// descriptors afresh.
void ResetOutputError();
