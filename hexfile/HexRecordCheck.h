// Checks the records of an Intel HEX image line by line, as the download's
// reader (CHexFile) delivers them, so that what is checked is what the board
// would receive.
//
// Feed every piece that CHexFile::ReadLine delivers, in order and with its line
// end, then call Finish once. The class does no I/O and keeps no global state:
// each instance belongs to the thread that feeds it. Any input is safe, and the
// memory it keeps is bounded (findings beyond MAX_FINDINGS_KEPT are counted, not
// kept).
//
// Findings carry the file's line number; the pieces of one over-long line
// share it. Errors: a record's start code, hex digits, length, checksum, record
// type and the length its type requires; a record out of place (a ':' after
// other text, see RecordStart.h); a line the reader cuts (longer than 253
// characters and its line end, or holding a zero byte); a missing end-of-file
// record and anything but blank lines after it; data given twice for one
// address (by two records), and a data record that runs past the end of its
// 64 KiB segment (loaders differ on where its last bytes go). Warnings: lines
// that are not records (comments), white space after a record, and a file
// whose data lies in so many separate blocks that the rest of it cannot be
// checked for addresses given twice (the memory kept stays bounded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct SHexFinding {
    int nLine = 0;
    bool bError = true;
    std::string strText;
};

class CHexRecordCheck {
public:
    static constexpr std::size_t MAX_FINDINGS_KEPT = 1000;
    static constexpr std::size_t PIECE_LIMIT = 254;  // the most one line read delivers
    static constexpr std::size_t MAX_DATA_SPANS = 65536;  // separate blocks of data kept for the address check

    CHexRecordCheck() = default;
    virtual ~CHexRecordCheck() = default;

    // One piece as the reader delivers it: 8-bit text, its LF included; an
    // empty piece stands for one that began with a zero byte.
    void AddPiece(std::string_view piece);
    void Finish();

    const std::vector<SHexFinding>& Findings() const { return m_findings; }
    int ErrorCount() const { return m_nErrors; }
    int WarningCount() const { return m_nWarnings; }
    int RecordCount() const { return m_nRecords; }
    // The lines that begin with a record's ':', well formed or not: none in
    // a file that is no Intel HEX at all (a text, a binary image).
    int RecordLineCount() const { return m_nRecordLines; }
    int DataBytes() const { return m_nDataBytes; }
    int LineCount() const { return m_nLine; }
    bool EndOfFileSeen() const { return m_bEndOfFile; }
    // Records out of place: the download refuses them, --force or not.
    int DisplacedRecordCount() const { return m_nDisplaced; }
    // As the download counts: the pieces the reader delivered, those of them
    // that hold something to send (the engine's line total), and the piece
    // that held the first end-of-file record (0: none). A download that ends
    // well has sent exactly EndRecordPiece() pieces.
    int PieceCount() const { return m_nPieces; }
    int SendablePieceCount() const { return m_nSendablePieces; }
    int EndRecordPiece() const { return m_nEndRecordPiece; }

private:
    void CheckLine(std::string_view text);
    void CheckRecord(std::string_view text);
    void CheckPlace(std::uint16_t nOffset, int nLength);
    void Add(bool bError, std::string strText, int nLine = -1);  // -1: the current line

    std::vector<SHexFinding> m_findings;
    int m_nErrors = 0;
    int m_nWarnings = 0;
    int m_nRecords = 0;
    int m_nRecordLines = 0;
    int m_nDataBytes = 0;
    int m_nLine = 0;              // the line the last piece belonged to
    int m_nPieces = 0;
    int m_nSendablePieces = 0;
    int m_nEndRecordPiece = 0;
    bool m_bInLongLine = false;   // the last piece was cut at the piece limit
    bool m_bEndOfFile = false;
    bool m_bFinished = false;
    int m_nDisplaced = 0;
    // Where the data records put their bytes: the address that type 02 or 04
    // sets, and the blocks given so far (start: end, the lines that gave them).
    struct SSpan {
        std::uint64_t nEnd = 0;
        int nFirstLine = 0;
        int nLastLine = 0;
    };
    std::uint64_t m_nBase = 0;
    int m_nLastDataLine = 0;
    bool m_bSpansFull = false;
    std::map<std::uint64_t, SSpan> m_spans;
};
