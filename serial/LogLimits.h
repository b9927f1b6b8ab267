// The log window's bounds, shared by the log append and those who check it.
#pragma once

// The log keeps this many lines and the one being written: the oldest go
// once the control holds more, as many as a text brought.
constexpr int LOG_LINE_CAP = 500;
// The longest line the log append lets grow, in characters: text that would
// go past it goes on in a new line, after a CR LF of the log's own. Above the
// longest HEX record (521 characters) and any line a bootloader prints, so
// only text without line breaks, a wrong device's or a flood's, meets it; it
// keeps the cost of an append bounded however long such text runs. A CR may
// still take the place after the limit, so that a CR LF pair is never split:
// a line holds at most this many characters and such a CR.
constexpr int LOG_LINE_LIMIT = 1024;
