// A failure the engine recorded (ProgFailure.h), as the command-line tool
// reports it: its exit code and the reason in the one failure line. Pure
// functions, any thread.
#pragma once

#include <string>

#include "ProgFailure.h"

struct SCliFailure {
    int nExit = 0;
    std::string strReason;
};

// True when the engine recorded a failure since nSerialBefore (taken before
// the command); then out holds the exit code and the reason. strFile is the
// file as the user named it, put in place of strEnginePath (the name the
// engine was given for it) wherever the record mentions that.
bool DescribeEngineFailure(const SProgFailure& failure, unsigned nSerialBefore, const std::string& strFile,
                           const std::string& strEnginePath, SCliFailure& out);

// What a bootloader's error letter for a HEX line means: 'B' "malformed
// record", 'C' "checksum error", 'P' "address outside memory"; "" for others.
const char* BoardReplyMeaning(char16_t cReply);

// The exit code for a cause (PROG_CAUSE_...).
int ExitCodeForCause(int eCause);

// Bytes as a reader can see them, in double quotes: printable ASCII as it is,
// \r, \n, \t, \\, \" and \xHH for the rest; at most nMax bytes, "..." after
// the closing quote when there were more.
std::string EscapedBytes(const std::string& strBytes, std::size_t nMax);
