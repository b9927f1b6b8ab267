// The command-line tool's HEX record check fed arbitrary files.
//
// The file is cut into the pieces the download's reader delivers and fed to
// the check. Its counts stay consistent and bounded, every finding names a
// line of the file, and it agrees with the simulated board's record parser:
// a line that starts with ':' before the end-of-file record is free of errors
// exactly when the board would take it as a record (the check's findings on
// where a record puts its data - an address given twice, a segment's end -
// aside: the board's parser reads one record at a time).
#include <cstdint>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "HexPieces.h"
#include "HexRecordCheck.h"
#include "HexRecordParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strFile(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<std::string> pieces = HexPieces(strFile);

    CHexRecordCheck check;
    // For the comparison: lines that are whole, start with ':' and come before
    // any end-of-file record the board took, with what the board makes of them.
    std::map<int, bool> boardTakes;
    bool bBoardEnded = false;
    bool bInLongLine = false;
    int nLine = 0;
    for (const std::string& strPiece : pieces) {
        const std::string strText = PieceText(strPiece);
        check.AddPiece(strText);
        // Lines are told apart by what the reader delivers, as the check sees it.
        const bool bWhole = !bInLongLine && strText == strPiece;
        const bool bCut = strText.size() == CHexRecordCheck::PIECE_LIMIT && strText.back() != '\n';
        if (!bInLongLine)
            ++nLine;
        bInLongLine = bCut;
        if (!bWhole || bCut || bBoardEnded)
            continue;
        const std::string strRecord = strText.substr(0, strText.size() - 1);
        const SHexRecord record = CHexRecordParser::Parse(strRecord);
        // The board also takes a record with blanks before its ':', which the
        // check refuses: only lines that start with ':' are compared.
        if (strRecord.empty() || strRecord[0] != ':')
            continue;
        boardTakes[nLine] = record.eKind == EHexLine::RECORD;
        if (record.eKind == EHexLine::RECORD && record.nType == HEX_END_OF_FILE)
            bBoardEnded = true;
    }
    check.Finish();

    FUZZ_CHECK(check.LineCount() == nLine, std::to_string(check.LineCount()) + " lines, file has " + std::to_string(nLine));
    FUZZ_CHECK(check.Findings().size() <= CHexRecordCheck::MAX_FINDINGS_KEPT, "");
    FUZZ_CHECK(check.Findings().size() <= static_cast<std::size_t>(check.ErrorCount() + check.WarningCount()), "");
    FUZZ_CHECK(check.RecordCount() <= nLine, "");
    FUZZ_CHECK(check.DataBytes() <= 255 * check.RecordCount(), "");
    FUZZ_CHECK(check.EndOfFileSeen() == bBoardEnded, "the end-of-file record seen differently");
    FUZZ_CHECK(check.EndOfFileSeen() || check.ErrorCount() > 0, "no end-of-file record and no error");
    // The counts the download's proof rests on.
    FUZZ_CHECK(check.PieceCount() == static_cast<int>(pieces.size()), std::to_string(check.PieceCount()) + " pieces");
    FUZZ_CHECK(check.SendablePieceCount() <= check.PieceCount(), "");
    FUZZ_CHECK(check.EndOfFileSeen() == (check.EndRecordPiece() > 0), "end record without its piece");
    FUZZ_CHECK(check.EndRecordPiece() <= check.PieceCount(), "");

    std::map<int, bool> lineHasError;
    for (const SHexFinding& finding : check.Findings()) {
        FUZZ_CHECK(finding.nLine >= 1 && finding.nLine <= (nLine > 0 ? nLine : 1), std::to_string(finding.nLine));
        // The missing end-of-file record is the file's fault, told at its last line.
        const bool bPlacement = finding.strText.find("two records for one address") != std::string::npos ||
                                finding.strText.find("past the end of its 64 KiB segment") != std::string::npos;
        if (finding.bError && !bPlacement && finding.strText.find("no end-of-file record") == std::string::npos)
            lineHasError[finding.nLine] = true;
    }
    if (check.ErrorCount() + check.WarningCount() <= static_cast<int>(CHexRecordCheck::MAX_FINDINGS_KEPT)) {
        for (const auto& [nRecordLine, bTakes] : boardTakes)
            FUZZ_CHECK(bTakes == !lineHasError.count(nRecordLine),
                       "line " + std::to_string(nRecordLine) + ": the board " + (bTakes ? "takes" : "refuses") +
                           " it, the check " + (lineHasError.count(nRecordLine) ? "finds an error" : "finds none"));
    }
    return 0;
}
