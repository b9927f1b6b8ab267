// One board's record in the results file: what was done to which board, with
// what image, and how it ended. One JSON object a line (ResultsFile.h); the
// fields and their order are stated in the README ("Results file"). Pure
// functions, any thread.
#pragma once

#include <string>

struct SBoardRecord {
    std::string strTime;        // when the board's chain ended, UTC, "2026-12-18T22:31:05.123Z"
    std::string strStation;     // this machine's host name (gethostname)
    std::string strPort;        // the port as given (or the name the station matched)
    std::string strDevice;      // the device it resolves to (realpath), "" when it does not resolve
    std::string strById;        // its /dev/serial/by-id/... name when it has one, else ""
    int nUnit = 0;
    std::string strImage;       // the path of the chain's download file (the last flash/eeprom), "" for none
    long long llImageSize = -1; // its size in bytes, -1 for none
    std::string strImageSha256; // lower-case hex, "" for none
    int nLinesSent = 0;
    int nLinesTotal = 0;
    double dDuration = 0;       // seconds, the board's whole chain
    std::string strResult;      // "passed", "failed", "interrupted"
    int nExit = 0;              // the board's exit code (as quorvane-cli would exit for it alone)
    std::string strCause;       // "none" or a cause of the --json list
    std::string strMessage;     // the failure line, "" when passed
    std::string strVersion;     // the bootloader's version text, "" when not asked or not got
    std::string strCommands;    // the chain as typed: "reset flash image.hex start"
    std::string strId;          // the record's own: 32 hex digits, random, made by the station; "" in older records
};

// One JSON object, no line end; fields in this order: time, station, port,
// device, by_id, unit, image, image_size, image_sha256, lines_sent,
// lines_total, duration, result, exit, cause, message, version, commands, id.
// The version text is the board's bytes, each its Latin-1 character.
std::string BoardRecordJson(const SBoardRecord& record);

// False when the line is no such record: not one JSON object (JsonLine.h:
// any a standard parser takes, a CR before the line end included), a field
// missing or of the wrong kind (a count must be a whole number, in whatever
// form: 30, 3e1), a result that is not one of the three. Fields added later
// are ignored.
bool ParseBoardRecord(const std::string& strLine, SBoardRecord& record);

std::string NowUtcIso8601();    // the strTime form, milliseconds
std::string StationHostName();  // gethostname, "" if none
// A record's id: 128 random bits as 32 lower-case hex digits, so that no two
// stations, runs or boards share one and a record sent twice is stored once.
std::string NewRecordId();

// The size and SHA-256 of an image file. Opened without blocking, and only a
// regular file is read (a FIFO would never end); false when it cannot be read.
bool ImageFacts(const std::string& strPath, long long& llSize, std::string& strSha256);
