// Reads a fuzzer's input as a stream of small fields; past its end every field
// reads as zero, so a short input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    virtual ~CFuzzInput() = default;

    bool Empty() const { return m_nPos >= m_nSize; }
    std::uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    // Up to nCount bytes, fewer at the end of the input.
    std::string Bytes(std::size_t nCount)
    {
        const std::size_t nTake = nCount < m_nSize - m_nPos ? nCount : m_nSize - m_nPos;
        std::string strBytes(reinterpret_cast<const char*>(m_pData + m_nPos), nTake);
        m_nPos += nTake;
        return strBytes;
    }
    std::string Rest() { return Bytes(m_nSize - m_nPos); }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

// Text for a failure message: printable ASCII as it is, anything else as \xNN.
std::string FuzzShow(const std::u16string& str);

// A failed property: prints what broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const char* pszWhat, const std::string& strDetail = std::string());
#define FUZZ_CHECK(cond, detail)                 \
    do {                                         \
        if (!(cond))                             \
            FuzzFail(#cond, (detail));           \
    } while (0)
