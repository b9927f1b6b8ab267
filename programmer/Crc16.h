// CRC-16/X-25 (also catalogued as CRC-16/IBM-SDLC): polynomial 0x1021 reflected,
// initial value 0xFFFF, reflected in and out, final complement. Check value over
// "123456789": 0x906E. Use Crc16Init, then Crc16Update over consecutive data,
// then Crc16Final; the low 16 bits of the running value are the CRC.
#pragma once

#include <cstdint>

extern const std::uint32_t g_crc16Table[256];

void Crc16Init(std::uint32_t& crc);
void Crc16Update(std::uint32_t& crc, const std::uint8_t* data, unsigned count);
void Crc16Final(std::uint32_t& crc);
