// A line of a results file (or of a board's --json output) as anything may
// have written it, read by the JSON line reader and the record parser.
//
// A line that reads is one object whose fields pass on as valid JSON: the
// fields written again, each from its JSON text, read back with the same
// keys, kinds and texts, and written a third time give the same bytes. A
// line that reads as a board record writes a record that reads back the same.
#include <cstdint>
#include <string>

#include "BoardRecord.h"
#include "CliJson.h"
#include "FuzzInput.h"
#include "JsonLine.h"

namespace {

std::string Rewritten(const CJsonLine& line)
{
    CJsonObject object;
    for (const std::string& strKey : line.Keys())
        object.Json(strKey, line.Json(strKey));
    return object.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
    CJsonLine line;
    std::string strError;
    if (line.Parse(strLine, strError)) {
        const std::string strAgain = Rewritten(line);
        CJsonLine again;
        FUZZ_CHECK(again.Parse(strAgain, strError), strError + ": " + strAgain.substr(0, 200));
        FUZZ_CHECK(again.Keys() == line.Keys(), strAgain.substr(0, 200));
        for (const std::string& strKey : line.Keys()) {
            FUZZ_CHECK(again.Kind(strKey) == line.Kind(strKey), strKey);
            FUZZ_CHECK(again.Text(strKey) == line.Text(strKey), strKey);
        }
        FUZZ_CHECK(Rewritten(again) == strAgain, strAgain.substr(0, 200));
    } else {
        FUZZ_CHECK(!strError.empty(), strLine.substr(0, 200));
    }

    SBoardRecord record;
    if (ParseBoardRecord(strLine, record)) {
        SBoardRecord back;
        const std::string strRecord = BoardRecordJson(record);
        FUZZ_CHECK(ParseBoardRecord(strRecord, back), strRecord.substr(0, 200));
        FUZZ_CHECK(back.strPort == record.strPort && back.nExit == record.nExit &&
                       back.nLinesSent == record.nLinesSent && back.llImageSize == record.llImageSize &&
                       back.strResult == record.strResult && back.strVersion == record.strVersion,
                   strRecord.substr(0, 200));
    }
    return 0;
}
