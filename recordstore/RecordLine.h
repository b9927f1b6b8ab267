// One board's record as the results file and the spool hold it: one JSON
// object on one line (the fields in the README's "Results file"), with the
// station's record id in "id". Read with nlohmann-json; pure, any thread.
#pragma once

#include <string>

struct SStoreRecord {
    std::string strId;          // made by the station, unique per board
    long long llTimeMs = 0;     // "time", ms since 1970 UTC
    std::string strTime;        // "time" as written
    std::string strStation;
    std::string strPort;
    std::string strDevice;
    std::string strById;
    int nUnit = 0;
    std::string strImage;
    long long llImageSize = -1;
    std::string strImageSha256;
    int nLinesSent = 0;
    int nLinesTotal = 0;
    double dDuration = 0;
    std::string strResult;      // "passed", "failed", "interrupted"
    int nExit = 0;
    std::string strCause;
    std::string strMessage;
    std::string strVersion;     // the bootloader's text as the record's characters, in UTF-8
    std::string strCommands;
    std::string strLine;        // the whole line, kept as it came
};

// False, with strError saying which field, when the line is no record: not
// one JSON object on one line, a field missing or of the wrong kind, an id
// that is empty, a time not of the record's form, a result not one of the
// three, a negative duration. Fields it does not know are kept in the line.
// Text fields hold no NUL (PostgreSQL's text cannot): one becomes U+FFFD,
// while strLine keeps the record as written.
bool ParseRecordLine(const std::string& strLine, SStoreRecord& record, std::string& strError);
