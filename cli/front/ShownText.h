// Text from outside (a file or port name, the board's text, a failure line
// that names them) as the tool shows it on a terminal and in its messages:
// valid UTF-8 as it is; each byte that is no part of valid UTF-8, and each
// control character (C0, DEL, and C1 as its two bytes), as \xHH of its
// bytes, so that a name is never changed into another and no text can move
// the cursor or retitle the terminal. Text that is plain already (ASCII
// without control characters) stays as it is, so showing it twice changes
// nothing. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

// bKeepLineEnds: LF stays (a message of several lines).
std::string ShownText(std::string_view text, bool bKeepLineEnds = false);
// Every byte of it is part of valid UTF-8.
bool IsUtf8(std::string_view text);
