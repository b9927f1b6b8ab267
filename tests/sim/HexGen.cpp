#include "HexGen.h"

#include <algorithm>
#include <cstdio>

std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(nOffset >> 8),
                                       static_cast<std::uint8_t>(nOffset & 0xFF), nType};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum = 0;
    for (std::uint8_t b : bytes)
        nSum += b;
    bytes.push_back(static_cast<std::uint8_t>(-nSum & 0xFF));
    std::string strOut = ":";
    for (std::uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        strOut += hex;
    }
    return strOut;
}

std::vector<std::string> MakeHexLines(std::uint32_t nAddress, const std::vector<std::uint8_t>& data,
                                      std::size_t nRecordSize)
{
    std::vector<std::string> lines;
    std::uint32_t nUpper = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint32_t nAt = nAddress + static_cast<std::uint32_t>(i);
        if ((nAt >> 16) != nUpper) {
            nUpper = nAt >> 16;
            lines.push_back(HexRecord(0x04, 0, {static_cast<std::uint8_t>(nUpper >> 8),
                                                static_cast<std::uint8_t>(nUpper & 0xFF)}));
        }
        // A record never runs past the end of its 64 KiB segment.
        const std::size_t nRoom = 0x10000 - (nAt & 0xFFFF);
        const std::size_t n = std::min({nRecordSize, data.size() - i, nRoom});
        lines.push_back(HexRecord(0x00, static_cast<std::uint16_t>(nAt & 0xFFFF),
                                  std::vector<std::uint8_t>(data.begin() + i, data.begin() + i + n)));
        i += n;
    }
    lines.push_back(HexRecord(0x01, 0, {}));
    return lines;
}

std::vector<std::uint8_t> PatternBytes(std::size_t nCount, std::uint32_t nSeed)
{
    std::vector<std::uint8_t> bytes(nCount);
    std::uint32_t x = nSeed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}
