// Data for the HEX images the simulator tests make (HexWriter.h writes them).
#pragma once

#include <cstdint>
#include <vector>

// Reproducible bytes that are not all alike.
std::vector<std::uint8_t> PatternBytes(std::size_t nCount, std::uint32_t nSeed);
