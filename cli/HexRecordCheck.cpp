#include "HexRecordCheck.h"

#include <cstdio>
#include <iterator>

#include "RecordStart.h"

namespace {

constexpr int MIN_RECORD_BYTES = 5;  // length, two address bytes, type, checksum
constexpr std::uint8_t LAST_RECORD_TYPE = 0x05;

// CR counts as blank, so a record that arrives ending in CR LF passes with the white space
// warning.
bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// True for empty text too; CheckLine relies on this when it later reads text[0] and trimmed[0]
// without a length test.
bool IsBlank(std::string_view text)
{
    for (char c : text) {
        if (!IsBlankChar(c))
            return false;
    }
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsAllHex(std::string_view text)
{
    for (char c : text) {
        if (HexValue(c) < 0)
            return false;
    }
    return true;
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
    // Without the cast, bytes from 0x80 up would be negative where char is signed. A space falls
    // outside the range and shows as "byte 0x20".
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F)
        return std::string("'") + c + "'";
    return "byte " + Hex2(u);
}

// The data length that a record type requires; -1 for any.
int RequiredLength(std::uint8_t nType)
{
    switch (nType) {
    case 0x01: return 0;  // end of file
    case 0x02: return 2;  // extended segment address
    case 0x03: return 4;  // start segment address
    case 0x04: return 2;  // extended linear address
    case 0x05: return 4;  // start linear address
    default: return -1;
    }
}

// Asked only for types with a fixed length, 1 to 5.
const char* TypeName(std::uint8_t nType)
{
    switch (nType) {
    case 0x01: return "end-of-file";
    case 0x02: return "extended segment address";
    case 0x03: return "start segment address";
    case 0x04: return "extended linear address";
    case 0x05: return "start linear address";
    default: return "data";
    }
}

}  // namespace

void CHexRecordCheck::Add(bool bError, std::string strText, int nLine)
{
    if (bError)
        ++m_nErrors;
    else
        ++m_nWarnings;
    // The counters above run on past the limit, so the totals stay exact when the texts are
    // dropped.
    if (m_findings.size() < MAX_FINDINGS_KEPT)
        m_findings.push_back(SHexFinding{nLine >= 0 ? nLine : m_nLine, bError, std::move(strText)});
}

void CHexRecordCheck::AddPiece(std::string_view piece)
{
    if (m_bFinished)
        return;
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
        CheckRecord(text.substr(1));
        return;
    }

    std::size_t nFirst = 0;
    while (nFirst < text.size() && IsBlankChar(text[nFirst]))
        ++nFirst;
    std::string_view trimmed = text.substr(nFirst);
    while (!trimmed.empty() && IsBlankChar(trimmed.back()))
        trimmed.remove_suffix(1);
    if (trimmed.size() >= 2 * MIN_RECORD_BYTES && IsAllHex(trimmed)) {
        Add(true, "the record has no start code ':'");
    } else {
        Add(false, "not a record (taken as a comment); the download sends it all the same");
    }
}

void CHexRecordCheck::CheckRecord(std::string_view digits)
{
    std::size_t nEnd = digits.size();
    while (nEnd > 0 && IsBlankChar(digits[nEnd - 1]))
        --nEnd;
    const bool bTrailing = nEnd != digits.size();
    digits = digits.substr(0, nEnd);

    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (HexValue(digits[i]) < 0) {
            Add(true, Shown(digits[i]) + " at column " + std::to_string(i + 2) + " is not a hex digit");
            return;
        }
    }
    if (digits.size() % 2 != 0) {
        Add(true, "odd number of hex digits (" + std::to_string(digits.size()) + ")");
        return;
    }
    const int nBytes = static_cast<int>(digits.size() / 2);
    if (nBytes < MIN_RECORD_BYTES) {
        Add(true, "the record is too short: " + std::to_string(nBytes) + " bytes, at least " +
                      std::to_string(MIN_RECORD_BYTES) + " needed");
        return;
    }

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(nBytes));
    unsigned nSum = 0;
    for (int i = 0; i < nBytes; ++i) {
        bytes[i] = static_cast<std::uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
        nSum += bytes[i];
    }
    const int nLength = bytes[0];
    const int nDataPresent = nBytes - MIN_RECORD_BYTES;
    if (nLength != nDataPresent) {
        Add(true, "the length byte says " + std::to_string(nLength) + " data bytes, the record holds " +
                      std::to_string(nDataPresent));
        return;
    }
    if ((nSum & 0xFFu) != 0) {
        const unsigned nGiven = bytes[nBytes - 1];
        const unsigned nExpected = (0x100u - ((nSum - nGiven) & 0xFFu)) & 0xFFu;
        Add(true, "checksum " + Hex2(nGiven) + " is wrong, " + Hex2(nExpected) + " expected");
        return;
    }
    const std::uint8_t nType = bytes[3];
    if (nType > LAST_RECORD_TYPE) {
        Add(true, "unknown record type " + Hex2(nType));
        return;
    }
    const int nRequired = RequiredLength(nType);
    if (nRequired >= 0 && nLength != nRequired) {
        Add(true, "a record of type " + Hex2(nType) + " (" + TypeName(nType) + ") needs " +
                      std::to_string(nRequired) + " data bytes, this one has " + std::to_string(nLength));
        return;
    }

    ++m_nRecords;
    const int nValue = nLength >= 2 ? bytes[4] << 8 | bytes[5] : 0;
    if (nType == 0x00) {
        m_nDataBytes += nLength;
        CheckPlace(static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]), nLength);
    } else if (nType == 0x02) {
        m_nBase = static_cast<std::uint64_t>(nValue) << 4;
    } else if (nType == 0x04) {
        m_nBase = static_cast<std::uint64_t>(nValue) << 16;
    }
    if (nType == 0x01 && !m_bEndOfFile) {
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
    if (nOffset + nLength > 0x10000) {
        Add(true, "the record runs past the end of its 64 KiB segment (offset " + Hex4(nOffset) + " and " +
                      std::to_string(nLength) + " bytes): loaders differ on where its last bytes go");
        return;
    }
    const std::uint64_t nStart = m_nBase + nOffset;
    const std::uint64_t nEnd = nStart + static_cast<std::uint64_t>(nLength);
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
        return;
    }
    // The data record of the line before, and this one right after it: one block.
    if (prev != m_spans.end() && prev->second.nEnd == nStart && prev->second.nLastLine == m_nLastDataLine) {
        prev->second.nEnd = nEnd;
        prev->second.nLastLine = m_nLine;
    } else if (m_spans.size() < MAX_DATA_SPANS) {
        m_spans.emplace(nStart, SSpan{nEnd, m_nLine, m_nLine});
    } else if (!m_bSpansFull) {
        m_bSpansFull = true;
        Add(false, "the data lies in more than " + std::to_string(MAX_DATA_SPANS) +
                       " separate blocks: the rest of the file is not checked for addresses given twice");
    }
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
