/*
 * Takes the digits of one record apart and stops at the first thing wrong with them.
 * ParseHexRecordDigits tests in stages: hex digits, whole pairs, least size, length byte,
 * checksum, type, and the length that type needs. Later stages rely on earlier ones, so their
 * order decides both which fault is reported and which fields are filled. The helpers and type
 * tables keep no state.
 */
#include "HexRecord.h"

#include <algorithm>

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsHexDigit(char c)
{
    return HexDigitValue(c) >= 0;
}

bool IsAllHexDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsHexDigit);
}

bool IsHexBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

int HexRecordRequiredLength(std::uint8_t nType)
{
    switch (nType) {
    case HEX_DATA: return -1;
    case HEX_END_OF_FILE: return 0;
    case HEX_EXT_SEGMENT_ADDRESS: return 2;
    case HEX_START_SEGMENT_ADDRESS: return 4;
    case HEX_EXT_LINEAR_ADDRESS: return 2;
    case HEX_START_LINEAR_ADDRESS: return 4;
    default: return -2;
    }
}

const char* HexRecordTypeName(std::uint8_t nType)
{
    switch (nType) {
    case HEX_END_OF_FILE: return "end-of-file";
    case HEX_EXT_SEGMENT_ADDRESS: return "extended segment address";
    case HEX_START_SEGMENT_ADDRESS: return "start segment address";
    case HEX_EXT_LINEAR_ADDRESS: return "extended linear address";
    case HEX_START_LINEAR_ADDRESS: return "start linear address";
    // A type above 05 is called data as well, so a caller must rule those out first.
    default: return "data";
    }
}

SHexRecordFields ParseHexRecordDigits(std::string_view digits)
{
    SHexRecordFields record;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!IsHexDigit(digits[i])) {
            record.eFault = EHexRecordFault::NOT_HEX_DIGIT;
            record.nFaultAt = i;
            return record;
        }
    }
    if (digits.size() % 2 != 0) {
        record.eFault = EHexRecordFault::ODD_DIGITS;
        return record;
    }
    record.nBytes = digits.size() / 2;
    if (record.nBytes < HEX_MIN_RECORD_BYTES) {
        record.eFault = EHexRecordFault::TOO_SHORT;
        return record;
    }

    std::vector<std::uint8_t> bytes(record.nBytes);
    unsigned nSum = 0;
    for (std::size_t i = 0; i < record.nBytes; ++i) {
        bytes[i] = static_cast<std::uint8_t>(HexDigitValue(digits[2 * i]) * 16 + HexDigitValue(digits[2 * i + 1]));
        nSum += bytes[i];
    }
    // At least five bytes are present here, so the indexes below exist. Address bytes 01 and 20
    // give the offset 0x0120.
    record.nLength = bytes[0];
    record.nOffset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.nType = bytes[3];
    record.nChecksum = bytes[record.nBytes - 1];
    if (record.nLength != record.nBytes - HEX_MIN_RECORD_BYTES) {
        record.eFault = EHexRecordFault::LENGTH_MISMATCH;
        return record;
    }
    if ((nSum & 0xFFu) != 0) {
        record.eFault = EHexRecordFault::BAD_CHECKSUM;
        // nSum includes the checksum given, so that is taken out again. 00000001FE sums to 0xFF,
        // the rest to 1, and 0x100 - 1 gives 0xFF. A rest of 0 gives 0x100, which the cast turns
        // into 0.
        record.nExpectedChecksum = static_cast<std::uint8_t>(0x100u - ((nSum - record.nChecksum) & 0xFFu));
        return record;
    }
    if (record.nType > HEX_LAST_RECORD_TYPE) {
        record.eFault = EHexRecordFault::UNKNOWN_TYPE;
        return record;
    }
    const int nRequired = HexRecordRequiredLength(record.nType);
    // The -1 of a data record skips this test: any length will do.
    if (nRequired >= 0 && record.nLength != nRequired) {
        record.eFault = EHexRecordFault::TYPE_LENGTH;
        return record;
    }
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}
