// SHA-256 (FIPS 180-4) of a byte stream: for the record of which image a
// board got, and for the HEX reader's proof that a file still holds what was
// first read of it. Feed it in pieces of any size; Digest() ends it and gives
// the 32 bytes, Hex() the same as 64 lowercase hex digits. One object per
// digest; no thread of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    CSha256();
    virtual ~CSha256() = default;

    using Bytes = std::array<std::uint8_t, 32>;

    void Update(const void* pData, std::size_t nSize);
    Bytes Digest();     // ends the digest; later calls give the same bytes
    std::string Hex();  // the same, as text

    // The digest of a whole file, or empty when it cannot be read.
    static std::string OfFile(const std::string& strPath);
    // The same with the file's size. Only a regular file is read, opened
    // without blocking (a FIFO would never end); pfnStop, when given, is
    // asked after every 64 KiB and ends the reading with false.
    static bool DigestOfFile(const std::string& strPath, std::string& strHex, long long& llSize,
                             bool (*pfnStop)() = nullptr);

private:
    void Block(const std::uint8_t* pBlock);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_nBuffered = 0;
    std::uint64_t m_nBytes = 0;
    bool m_bEnded = false;
};
