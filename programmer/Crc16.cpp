/*
 * Runs a CRC one byte at a time through a table worked out at compile time. The running value
 * belongs to the caller, so separate sums can be interleaved and data may arrive in pieces of any
 * size.
 */
#include "Crc16.h"

#include <array>

namespace {

// Entry i: the register after shifting the byte i through eight steps of the
// reflected algorithm with polynomial 0x8408, starting from i.
constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = MakeTable();
// Entry 1 goes 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312, 0x1189; a wrong table stops
// the build.
static_assert(CRC_TABLE[1] == 0x1189 && CRC_TABLE[7] == 0x74BF && CRC_TABLE[255] == 0x0F78);

}  // namespace


const std::uint32_t g_crc16Table[256] = {
#define QV_ROW(i) CRC_TABLE[i], CRC_TABLE[i + 1], CRC_TABLE[i + 2], CRC_TABLE[i + 3], CRC_TABLE[i + 4], CRC_TABLE[i + 5], CRC_TABLE[i + 6], CRC_TABLE[i + 7]
    QV_ROW(0),   QV_ROW(8),   QV_ROW(16),  QV_ROW(24),  QV_ROW(32),  QV_ROW(40),  QV_ROW(48),  QV_ROW(56),
    QV_ROW(64),  QV_ROW(72),  QV_ROW(80),  QV_ROW(88),  QV_ROW(96),  QV_ROW(104), QV_ROW(112), QV_ROW(120),
    QV_ROW(128), QV_ROW(136), QV_ROW(144), QV_ROW(152), QV_ROW(160), QV_ROW(168), QV_ROW(176), QV_ROW(184),
    QV_ROW(192), QV_ROW(200), QV_ROW(208), QV_ROW(216), QV_ROW(224), QV_ROW(232), QV_ROW(240), QV_ROW(248),
#undef QV_ROW
};

void Crc16Init(std::uint32_t& crc) { crc = 0xFFFF; }

void Crc16Update(std::uint32_t& crc, const std::uint8_t* data, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t index = (data[i] ^ crc) & 0xFF;
        // After Crc16Init a zero byte picks entry 0xFF: 0x0F78 ^ 0x00FF = 0x0F87.
        crc = g_crc16Table[index] ^ (crc >> 8);
    }
}

// The complement also sets the upper 16 bits (0x0F87 becomes 0xFFFFF078), so mask with 0xFFFF
// before comparing.
void Crc16Final(std::uint32_t& crc) { crc = ~crc; }
