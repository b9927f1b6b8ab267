// Standard output is the tool's data (the version text, the ports list, the
// --json events, --help): every write goes through here, is flushed at once,
// and the first failure (a full disk, a closed pipe) is kept so that the tool
// can end with exit code 6 instead of a success that lost its data. Main
// thread only.
#pragma once

#include <string_view>

// False when the text could not be written whole (now or earlier).
bool WriteOutput(std::string_view text);
// The errno of the first failed write to standard output; 0 while none failed.
int OutputErrno();
// For the tests in one process: forget an earlier failure.
void ResetOutputError();
