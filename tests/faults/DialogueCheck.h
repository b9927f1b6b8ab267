// What reached the board, read back as the bootloader dialogue: the proof
// that a program put nothing of its own on the line (no log line, no progress
// bar, no version text, no stray byte).
#pragma once

#include <string>

// Empty when strReceived is made only of reset frames for nUnit, connect
// requests "CON", the commands "iI", "vV", "fF", "eE" and "gG", and, after
// each "fF" or "eE", lines of strImage in the file's order from its first one,
// each as the download sends it (LF-ended). Otherwise what stands where.
std::string DialogueProblem(const std::string& strReceived, const std::string& strImage, int nUnit);
