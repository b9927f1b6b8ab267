/*
 * Runs a xorshift generator from the seed, so equal seeds give equal bytes; the added 1 keeps seed
 * 0 from sticking at zero.
 */
#include "HexGen.h"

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
