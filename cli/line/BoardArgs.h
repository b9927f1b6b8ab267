// What a board's process is given in gang and station mode: this program's
// command line for that one port, and the names that go with it.
#pragma once

#include <string>
#include <vector>

#include "CliOptions.h"

// "quorvane-cli --json --progress none --port PORT [--unit N ...] -- reset flash image.hex start":
// the board's own options, never --verbose, and with --results the file the
// board records itself in if the parent is gone (CGangRecords::BoardRecordFile)
// as --board-record, with the id its record has whoever writes it
// (--board-record-id); "--" before the commands, so no file name can pass for an
// option. Never the --results value itself: a database URI stays out of the
// boards' command lines.
std::vector<std::string> BoardArgs(const CCliOptions& options, const std::string& strPort,
                                   const std::string& strLogFile, const std::string& strBoardRecord,
                                   const std::string& strRecordId);
// A board's --log file: FILE.<the port's base name> ("s.log.ttyUSB0").
std::string BoardLogFile(const std::string& strLog, const std::string& strPort);
// The chain as typed: "reset flash image.hex start".
std::string ChainText(const CCliOptions& options);
// The chain's download file (the last flash or eeprom); "" for none.
std::string ChainImage(const CCliOptions& options);
