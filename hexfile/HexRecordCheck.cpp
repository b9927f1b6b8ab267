/*
 * Judges a HEX file piece by piece and collects errors and warnings with their line numbers.
 * AddPiece turns pieces into lines, CheckLine sorts out what is no record, CheckRecord parses the
 * rest and applies it, and CheckPlace looks for addresses given twice. The address base, the
 * end-of-file mark and the data blocks carry over from line to line, so pieces must come in file
 * order. Finish comes last, since only then is a missing end-of-file record certain.
 */
#include "HexRecordCheck.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "HexRecord.h"
#include "RecordStart.h"

namespace {

// An empty text counts as blank; CheckLine relies on that before it looks at text[0].
bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsHexBlank);
}

std::string Hex2(unsigned n)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", n & 0xFFu);
    return text;
}

std::string Hex4(unsigned n)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", n & 0xFFFFu);
    return text;
}

std::string Address(std::uint64_t n)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(n));
    return text;
}

// A character as a reader of the report can see it.
std::string Shown(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // A space is below 0x21 and so is shown as byte 0x20, a tab as byte 0x09, but G as 'G'.
    if (u >= 0x21 && u < 0x7F)
        return std::string("'") + c + "'";
    return "byte " + Hex2(u);
}

}  // namespace

void CHexRecordCheck::Add(bool bError, std::string strText, int nLine)
{
    if (bError)
        ++m_nErrors;
    else
        ++m_nWarnings;
    // The counts above go on when the list is full, so they can exceed the findings kept. A
    // negative nLine stands for the current line.
    if (m_findings.size() < MAX_FINDINGS_KEPT)
        m_findings.push_back(SHexFinding{nLine >= 0 ? nLine : m_nLine, bError, std::move(strText)});
}

void CHexRecordCheck::AddPiece(std::string_view piece)
{
    if (m_bFinished)
        return;
    // Pieces and lines are counted apart: a line too long for one piece adds several pieces but
    // one line.
    ++m_nPieces;
    if (!piece.empty())
        ++m_nSendablePieces;

    if (m_bInLongLine) {
        // The rest of a line already reported as too long: the board would get
        // it as a line of its own, which is part of the same fault.
        if (piece.size() != PIECE_LIMIT || piece.back() == '\n')
            m_bInLongLine = false;
        return;
    }

    ++m_nLine;
    if (piece.empty()) {
        Add(true, "the line begins with a zero byte: the download would send nothing for it");
        return;
    }
    // The reader adds a line end to a short last line, so a piece without one was either full or
    // cut at a zero byte. Its size tells which.
    if (piece.back() != '\n') {
        if (piece.size() >= PIECE_LIMIT) {
            m_bInLongLine = true;
            Add(true, "the line is longer than " + std::to_string(PIECE_LIMIT - 1) +
                          " characters: the download would send it in pieces");
        } else {
            Add(true, "a zero byte after column " + std::to_string(piece.size()) +
                          " cuts the line: the download would send only what comes before it");
        }
        return;
    }
    CheckLine(piece.substr(0, piece.size() - 1));
}

void CHexRecordCheck::CheckLine(std::string_view text)
{
    if (IsBlank(text))
        return;
    // This comes before the end-of-file test, so a displaced record after the end is reported and
    // counted as displaced.
    const std::size_t nColon = DisplacedRecordColon(text);
    if (nColon != std::string_view::npos) {
        ++m_nDisplaced;
        Add(true, DisplacedRecordText(text, nColon));
        return;
    }
    if (m_bEndOfFile) {
        Add(true, "a line after the end-of-file record: only blank lines may follow it");
        return;
    }
    if (text[0] == ':') {
        // Counts lines that start with ':', faulty or not; m_nRecords counts only those that parse
        // without a fault.
        ++m_nRecordLines;
        CheckRecord(text.substr(1));
        return;
    }

    std::size_t nFirst = 0;
    while (nFirst < text.size() && IsHexBlank(text[nFirst]))
        ++nFirst;
    std::string_view trimmed = text.substr(nFirst);
    while (!trimmed.empty() && IsHexBlank(trimmed.back()))
        trimmed.remove_suffix(1);
    // Ten digits are the shortest record, so 00000001FF without its colon is an error, while 1234
    // passes as a comment with a warning.
    if (trimmed.size() >= HEX_MIN_RECORD_DIGITS && IsAllHexDigits(trimmed)) {
        Add(true, "the record has no start code ':'");
    } else {
        Add(false, "not a record (taken as a comment); the download sends it all the same");
    }
}

void CHexRecordCheck::CheckRecord(std::string_view digits)
{
    std::size_t nEnd = digits.size();
    // Blanks at the end must go before parsing, or the first of them would be reported as no hex
    // digit. They earn a warning only if the record itself is sound.
    while (nEnd > 0 && IsHexBlank(digits[nEnd - 1]))
        --nEnd;
    const bool bTrailing = nEnd != digits.size();
    digits = digits.substr(0, nEnd);

    const SHexRecordFields record = ParseHexRecordDigits(digits);
    const int nLength = record.nLength;
    switch (record.eFault) {
    case EHexRecordFault::NONE:
        break;
    case EHexRecordFault::NOT_HEX_DIGIT:
        // Columns count from 1 and the colon has the first, so index 0 is column 2: in :0G the G
        // has index 1 and is at column 3.
        Add(true, Shown(digits[record.nFaultAt]) + " at column " + std::to_string(record.nFaultAt + 2) +
                      " is not a hex digit");
        return;
    case EHexRecordFault::ODD_DIGITS:
        Add(true, "odd number of hex digits (" + std::to_string(digits.size()) + ")");
        return;
    case EHexRecordFault::TOO_SHORT:
        Add(true, "the record is too short: " + std::to_string(record.nBytes) + " bytes, at least " +
                      std::to_string(HEX_MIN_RECORD_BYTES) + " needed");
        return;
    case EHexRecordFault::LENGTH_MISMATCH:
        Add(true, "the length byte says " + std::to_string(nLength) + " data bytes, the record holds " +
                      std::to_string(record.nBytes - HEX_MIN_RECORD_BYTES));
        return;
    case EHexRecordFault::BAD_CHECKSUM:
        Add(true, "checksum " + Hex2(record.nChecksum) + " is wrong, " + Hex2(record.nExpectedChecksum) + " expected");
        return;
    case EHexRecordFault::UNKNOWN_TYPE:
        Add(true, "unknown record type " + Hex2(record.nType));
        return;
    case EHexRecordFault::TYPE_LENGTH:
        Add(true, "a record of type " + Hex2(record.nType) + " (" + HexRecordTypeName(record.nType) + ") needs " +
                      std::to_string(HexRecordRequiredLength(record.nType)) + " data bytes, this one has " +
                      std::to_string(nLength));
        return;
    }

    // Only a record without a fault gets here, so a faulty address record leaves the base as it
    // was and a faulty end-of-file record does not end the file.
    ++m_nRecords;
    const std::uint8_t nType = record.nType;
    // The length guard keeps records with fewer than two data bytes from being read past their
    // end.
    const int nValue = nLength >= 2 ? record.data[0] << 8 | record.data[1] : 0;
    if (nType == HEX_DATA) {
        m_nDataBytes += nLength;
        CheckPlace(record.nOffset, nLength);
    } else if (nType == HEX_EXT_SEGMENT_ADDRESS) {
        // Either kind of address record replaces the whole base. The value 0x1000 gives 0x10000
        // here; 0x0800 in a linear record gives 0x08000000.
        m_nBase = static_cast<std::uint64_t>(nValue) << 4;
    } else if (nType == HEX_EXT_LINEAR_ADDRESS) {
        m_nBase = static_cast<std::uint64_t>(nValue) << 16;
    }
    if (nType == HEX_END_OF_FILE && !m_bEndOfFile) {
        m_bEndOfFile = true;
        m_nEndRecordPiece = m_nPieces;
    }
    if (bTrailing)
        Add(false, "white space after the record; the download sends it all the same");
}

void CHexRecordCheck::CheckPlace(std::uint16_t nOffset, int nLength)
{
    if (nLength == 0)
        return;
    // Ending exactly at the segment's end is allowed: offset 0xFFF0 takes 16 bytes, but not 17.
    if (nOffset + nLength > 0x10000) {
        Add(true, "the record runs past the end of its 64 KiB segment (offset " + Hex4(nOffset) + " and " +
                      std::to_string(nLength) + " bytes): loaders differ on where its last bytes go");
        return;
    }
    const std::uint64_t nStart = m_nBase + nOffset;
    const std::uint64_t nEnd = nStart + static_cast<std::uint64_t>(nLength);
    // The blocks are keyed by start, end exclusive, and never overlap, so the two neighbours are
    // enough to test. With a block from 0x100 to 0x110, 16 bytes at 0x108 hit it as prev, at
    // address 0x108; 16 bytes at 0xF8 hit it as next, at 0x100.
    const auto next = m_spans.lower_bound(nStart);
    const auto prev = next == m_spans.begin() ? m_spans.end() : std::prev(next);
    const bool bPrevOverlaps = prev != m_spans.end() && prev->second.nEnd > nStart;
    if (bPrevOverlaps || (next != m_spans.end() && next->first < nEnd)) {
        const auto& given = bPrevOverlaps ? *prev : *next;
        const std::uint64_t nAt = bPrevOverlaps ? nStart : next->first;
        const SSpan& span = given.second;
        const std::string strBy = span.nFirstLine == span.nLastLine
                                      ? "at line " + std::to_string(span.nFirstLine)
                                      : "by the records of lines " + std::to_string(span.nFirstLine) + " to " +
                                            std::to_string(span.nLastLine);
        Add(true, "its data at " + Address(nAt) + " was given before, " + strBy + ": two records for one address");
        // The record is not entered, which keeps the blocks free of overlaps.
        return;
    }
    // The data record of the line before, and this one right after it: one block.
    if (prev != m_spans.end() && prev->second.nEnd == nStart && prev->second.nLastLine == m_nLastDataLine) {
        prev->second.nEnd = nEnd;
        prev->second.nLastLine = m_nLine;
    } else if (m_spans.size() < MAX_DATA_SPANS) {
        m_spans.emplace(nStart, SSpan{nEnd, m_nLine, m_nLine});
    } else if (!m_bSpansFull) {
        // The warning is given once. Later records are still compared with the blocks already
        // kept.
        m_bSpansFull = true;
        Add(false, "the data lies in more than " + std::to_string(MAX_DATA_SPANS) +
                       " separate blocks: the rest of the file is not checked for addresses given twice");
    }
    // Set even when no block was kept, so that an older block is not extended past a record it
    // lacks.
    m_nLastDataLine = m_nLine;
}

void CHexRecordCheck::Finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    if (!m_bEndOfFile) {
        const bool bEmpty = m_nLine == 0;
        Add(true, bEmpty ? "the file is empty: no end-of-file record" : "no end-of-file record",
            bEmpty ? 1 : m_nLine);
    }
}
