// Intel HEX images made for the simulator tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One record without line end, checksum computed: ":LLAAAATT...CC".
std::string HexRecord(std::uint8_t nType, std::uint16_t nOffset, const std::vector<std::uint8_t>& data);

// The records that place data at nAddress in records of nRecordSize bytes,
// with an extended linear address record wherever the upper 16 bits change
// (none while they stay 0), and the end-of-file record last.
std::vector<std::string> MakeHexLines(std::uint32_t nAddress, const std::vector<std::uint8_t>& data,
                                      std::size_t nRecordSize);

// Reproducible bytes that are not all alike.
std::vector<std::uint8_t> PatternBytes(std::size_t nCount, std::uint32_t nSeed);
