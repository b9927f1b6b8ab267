// A board memory (flash or EEPROM): erased bytes read 0xFF; the range from the
// lowest to the highest programmed address is what a dump holds.
// Not locked: its owner serialises access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMemoryImage {
public:
    explicit CMemoryImage(std::uint32_t nSize);
    virtual ~CMemoryImage() = default;

    void Erase();
    void Write(std::uint32_t nAddress, std::uint8_t nValue);  // address below Size()
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_data.size()); }

    // First to last programmed address, gaps 0xFF; empty when nothing was programmed.
    std::vector<std::uint8_t> Dump() const;
    bool DumpToFile(const std::string& strPath, std::string& strError) const;

private:
    std::vector<std::uint8_t> m_data;
    bool m_bProgrammed;
    std::uint32_t m_nFirst;
    std::uint32_t m_nLast;
};
