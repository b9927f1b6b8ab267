/*
 * Holds the memory as a byte array filled with 0xFF and tracks the lowest and highest address
 * written since the last erase. Dumps copy just that span, so Erase must reset the bounds along
 * with the bytes.
 */
#include "MemoryImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

CMemoryImage::CMemoryImage(std::uint32_t nSize)
    : m_data(nSize, 0xFF), m_bProgrammed(false), m_nFirst(0), m_nLast(0)
{
}

void CMemoryImage::Erase()
{
    std::fill(m_data.begin(), m_data.end(), 0xFF);
    m_bProgrammed = false;
    m_nFirst = m_nLast = 0;
}

void CMemoryImage::Write(std::uint32_t nAddress, std::uint8_t nValue)
{
    m_data[nAddress] = nValue;
    // Address 0 is valid, so the flag, not the bounds, tells an empty image.
    if (!m_bProgrammed) {
        m_nFirst = m_nLast = nAddress;
        m_bProgrammed = true;
    } else if (nAddress < m_nFirst) {
        m_nFirst = nAddress;
    } else if (nAddress > m_nLast) {
        m_nLast = nAddress;
    }
}

std::vector<std::uint8_t> CMemoryImage::Dump() const
{
    if (!m_bProgrammed)
        return {};
    // Writes at 0x10 and 0x12 give three bytes, the untouched middle one 0xFF.
    return std::vector<std::uint8_t>(m_data.begin() + m_nFirst, m_data.begin() + m_nLast + 1);
}

bool CMemoryImage::DumpToFile(const std::string& strPath, std::string& strError) const
{
    const std::vector<std::uint8_t> bytes = Dump();
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    const bool bWritten = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // Closing flushes buffered bytes, so its failure counts as a failed write.
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bWritten || !bClosed) {
        strError = strPath + ": write failed";
        return false;
    }
    return true;
}
