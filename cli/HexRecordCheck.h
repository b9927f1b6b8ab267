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
// type and the length its type requires; a line the reader cuts (longer than a
// piece, or holding a zero byte); a missing end-of-file record and anything but
// blank lines after it. Warnings: lines that are not records (comments) and
// white space after a record.
#pragma once

#include <cstddef>
#include <cstdint>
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
    int DataBytes() const { return m_nDataBytes; }
    int LineCount() const { return m_nLine; }
    bool EndOfFileSeen() const { return m_bEndOfFile; }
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
    void Add(bool bError, std::string strText, int nLine = -1);  // -1: the current line

    std::vector<SHexFinding> m_findings;
    int m_nErrors = 0;
    int m_nWarnings = 0;
    int m_nRecords = 0;
    int m_nDataBytes = 0;
    int m_nLine = 0;              // the line the last piece belonged to
    int m_nPieces = 0;
    int m_nSendablePieces = 0;
    int m_nEndRecordPiece = 0;
    bool m_bInLongLine = false;   // the last piece was cut at the piece limit
    bool m_bEndOfFile = false;
    bool m_bFinished = false;
};
