/*
 * Computes SHA-256 over a stream of bytes. Update collects input in a 64-byte buffer and passes
 * each full one to Block, which mixes it into the eight state words. Digest pads through the same
 * Update and reads the state out; Hex and the file functions build on that.
 */
#include "Sha256.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileOpen.h"

namespace {

constexpr std::uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie in 1 to 31, since a shift by 32 is undefined.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

CSha256::CSha256()
    : m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void CSha256::Block(const std::uint8_t* p)
{
    std::uint32_t w[64];
    // Words are read high byte first, whatever the machine's byte order. The casts keep a byte of
    // 0x80 or more from being shifted into the sign bit of an int.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(p[4 * i]) << 24 | static_cast<std::uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                 ROUND_CONSTANTS[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Moved from h down to a, so that each variable takes its neighbour's old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, modulo 2^32, chains this block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void CSha256::Update(const void* pData, std::size_t nSize)
{
    const auto* p = static_cast<const std::uint8_t*>(pData);
    m_nBytes += nSize;
    while (nSize > 0) {
        const std::size_t n = std::min(nSize, m_buffer.size() - m_nBuffered);
        std::memcpy(m_buffer.data() + m_nBuffered, p, n);
        m_nBuffered += n;
        p += n;
        nSize -= n;
        // A full buffer is emptied at once, so fewer than 64 bytes are held between calls and the
        // next copy has room for at least one.
        if (m_nBuffered == m_buffer.size()) {
            Block(m_buffer.data());
            m_nBuffered = 0;
        }
    }
}

CSha256::Bytes CSha256::Digest()
{
    if (!m_bEnded) {
        // Taken before the padding, because Update counts the padding bytes in m_nBytes too.
        const std::uint64_t nBits = m_nBytes * 8;
        const std::uint8_t one = 0x80;
        const std::uint8_t zero = 0;
        Update(&one, 1);
        // Leaves exactly 8 bytes for the length. A 3-byte message gets 0x80 and 52 zeros; one of
        // 60 bytes fills its block with 3 zeros and needs 56 more in a second block.
        while (m_nBuffered != 56)
            Update(&zero, 1);
        std::uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<std::uint8_t>(nBits >> (56 - 8 * i));
        Update(length, sizeof length);
        m_bEnded = true;
    }
    Bytes digest{};
    // Each state word gives four bytes, highest first: byte 5 is word 1 shifted right by 16.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string CSha256::Hex()
{
    static const char HEX[] = "0123456789abcdef";
    std::string strHex;
    for (const std::uint8_t b : Digest()) {
        strHex += HEX[b >> 4];
        strHex += HEX[b & 0xF];
    }
    return strHex;
}

std::string CSha256::OfFile(const std::string& strPath)
{
    std::string strHex;
    long long llSize = 0;
    return DigestOfFile(strPath, strHex, llSize) ? strHex : std::string();
}

bool CSha256::DigestOfFile(const std::string& strPath, std::string& strHex, long long& llSize, bool (*pfnStop)())
{
    // Without blocking, and only a regular file: a FIFO would never end.
    const int nFd = OpenForReading(strPath);
    if (nFd < 0)
        return false;
    EFileKind eKind = EFileKind::OTHER;
    // The checks run in order and stop at the first failure, so only a regular file is switched
    // back to blocking reads.
    bool bRead = KindOfOpenFile(nFd, eKind) && eKind == EFileKind::REGULAR && MakeBlocking(nFd) == 0;
    CSha256 sha;
    long long llRead = 0;
    char buffer[65536];
    while (bRead) {
        const ssize_t n = read(nFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and counts as success; a negative result other than an
        // interrupted call fails the whole digest.
        if (n <= 0) {
            bRead = n == 0;
            break;
        }
        sha.Update(buffer, static_cast<std::size_t>(n));
        // The size is the count of bytes hashed, so it belongs to the digest even if the file
        // changes meanwhile.
        llRead += n;
        if (pfnStop && pfnStop())
            bRead = false;
    }
    close(nFd);
    // On failure or a stop, strHex and llSize keep the caller's values.
    if (!bRead)
        return false;
    strHex = sha.Hex();
    llSize = llRead;
    return true;
}
