// The boards' port names in a column too narrow for them, shown by what
// tells them apart. By-id names share their heads and their tails
// (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_ ... -if00-port0): what differs
// is in the middle, so the part that differs is kept, with as much of the
// name before it (up to its directory) and then after it as fits, and "~"
// where a part was cut: "~USB_UART_A10KXYZ1~". A single name keeps its end.
//
// Widths count characters (the names are valid UTF-8, as ShownText makes
// them); a name is never cut inside a character. Pure, any thread.
#pragma once

#include <string>
#include <vector>

// Each name in at most nWidth characters (not padded).
std::vector<std::string> FitBoardNames(const std::vector<std::string>& names, int nWidth);
// The narrowest width at which every name keeps the whole of what tells it
// from the others (a name alone: its last character and the "~").
int BoardNamesWidth(const std::vector<std::string>& names);

// The characters of UTF-8 text (its bytes that begin a character).
int Utf8Length(const std::string& strText);
// Its first nChars characters.
std::string Utf8Prefix(const std::string& strText, int nChars);
