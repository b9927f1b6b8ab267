#include "HexFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileOpen.h"

namespace {

constexpr std::size_t LINE_BUFFER_SIZE = 256;
static_assert(CHexFile::MAX_PIECE == LINE_BUFFER_SIZE - 2, "a line read limited to 255");
constexpr std::size_t MAX_PATH_BYTES = NARROW_BUFFER_SIZE - 1;

// Opens a regular file read-only. The open does not block (a FIFO without a
// writer would hold it for ever); the descriptor blocks again for reading.
// nError receives the errno, or HEX_ERR_NOT_REGULAR.
int OpenRegular(const char* path, int& nError)
{
    nError = 0;
    if (!path || path[0] == '\0') {
        nError = ENOENT;
        return -1;
    }
    if (strnlen(path, MAX_PATH_BYTES + 1) > MAX_PATH_BYTES) {
        nError = ENAMETOOLONG;
        return -1;
    }
    const int nFd = OpenForReading(path);
    if (nFd < 0) {
        nError = errno;
        return -1;
    }
    EFileKind eKind = EFileKind::OTHER;
    if (!KindOfOpenFile(nFd, eKind) || eKind != EFileKind::REGULAR) {
        nError = eKind == EFileKind::DIRECTORY ? EISDIR : HEX_ERR_NOT_REGULAR;
        close(nFd);
        return -1;
    }
    nError = MakeBlocking(nFd);
    if (nError != 0) {
        close(nFd);
        return -1;
    }
    return nFd;
}

// Up to nWant bytes, fewer only where the file ends; -1 on a read error (errno).
long ReadFully(int nFd, unsigned char* pTo, std::size_t nWant)
{
    std::size_t nGot = 0;
    while (nGot < nWant) {
        const ssize_t n = read(nFd, pTo + nGot, nWant - nGot);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nGot += static_cast<std::size_t>(n);
    }
    return static_cast<long>(nGot);
}

CSha256::Bytes BlockDigest(const unsigned char* pBlock, std::size_t nLength)
{
    CSha256 sha;
    sha.Update(pBlock, nLength);
    return sha.Digest();
}

}  // namespace

CHexFile::CHexFile() = default;

CHexFile::~CHexFile()
{
    Close();
}

int CHexFile::Open(const char* path)
{
    Close();
    m_bChanged = false;
    m_nFd = OpenRegular(path, m_nLastError);
    if (m_nFd < 0)
        return 0;
    if (!m_pBlock)
        m_pBlock = std::make_unique<unsigned char[]>(DIGEST_BLOCK_BYTES);
    StartFirstReading();
    return 1;
}

void CHexFile::StartFirstReading()
{
    m_bVerify = false;
    m_blockDigests.clear();
    m_nBytes = 0;
    m_strDigest.clear();
    m_whole = CSha256();
    m_nBlockLength = 0;
    m_nBlockPos = 0;
    m_nBlocksRead = 0;
    m_bEnd = false;
    m_bFailed = false;
}

bool CHexFile::Rewind()
{
    if (lseek(m_nFd, 0, SEEK_SET) != 0) {
        m_nLastError = errno != 0 ? errno : EIO;
        m_bFailed = true;
        return false;
    }
    m_nBlockLength = 0;
    m_nBlockPos = 0;
    m_nBlocksRead = 0;
    m_bEnd = false;
    m_bFailed = false;
    return true;
}

bool CHexFile::LoadBlock()
{
    if (m_bEnd || m_bFailed)
        return false;
    std::size_t nWant = DIGEST_BLOCK_BYTES;
    if (m_bVerify) {
        // The file ends where its first reading ended: what has been added
        // since was neither counted nor checked.
        if (m_nBlocksRead == m_blockDigests.size()) {
            m_bEnd = true;
            return false;
        }
        nWant = static_cast<std::size_t>(
            std::min<std::uint64_t>(DIGEST_BLOCK_BYTES, m_nBytes - std::uint64_t(m_nBlocksRead) * DIGEST_BLOCK_BYTES));
    } else if (!m_strDigest.empty()) {
        // The first reading has had its short last block.
        m_bEnd = true;
        return false;
    }
    errno = 0;
    const long nGot = ReadFully(m_nFd, m_pBlock.get(), nWant);
    if (nGot < 0) {
        m_nLastError = errno != 0 ? errno : EIO;
        m_bFailed = true;
        return false;
    }
    const std::size_t nLength = static_cast<std::size_t>(nGot);
    if (m_bVerify) {
        // Before a line of it is delivered: a block that is not what was
        // counted would splice old and new text into one line.
        if (nLength != nWant || BlockDigest(m_pBlock.get(), nLength) != m_blockDigests[m_nBlocksRead]) {
            m_nLastError = HEX_ERR_CHANGED;
            m_bChanged = true;
            m_bFailed = true;
            return false;
        }
    } else {
        if (nLength > 0) {
            m_blockDigests.push_back(BlockDigest(m_pBlock.get(), nLength));
            m_whole.Update(m_pBlock.get(), nLength);
            m_nBytes += nLength;
        }
        // A short block is the file's last: the first reading ends with it,
        // whatever is appended afterwards.
        if (nLength < DIGEST_BLOCK_BYTES)
            m_strDigest = m_whole.Hex();
        if (nLength == 0) {
            m_bEnd = true;
            return false;
        }
    }
    m_nBlockLength = nLength;
    m_nBlockPos = 0;
    ++m_nBlocksRead;
    return true;
}

int CHexFile::NextByte(bool bTake)
{
    if (m_nBlockPos == m_nBlockLength) {
        if (!LoadBlock())
            return static_cast<int>(m_bFailed ? EByte::FAILED : EByte::END);
    }
    const int c = m_pBlock[m_nBlockPos];
    if (bTake)
        ++m_nBlockPos;
    return c;
}

CHexFile::EPiece CHexFile::ReadPiece(char* pBuffer, std::size_t& nLength)
{
    const int END = static_cast<int>(EByte::END);
    const int FAILED = static_cast<int>(EByte::FAILED);
    std::size_t n = 0;
    nLength = 0;
    bool bLineEnd = false;
    pBuffer[0] = '\0';
    while (n < MAX_PIECE) {
        int c = NextByte(true);
        if (c == END)
            break;
        if (c == FAILED)
            return EPiece::FAILED;
        if (c == '\r') {
            // CR LF becomes LF before the piece limit counts, as in a
            // text-mode stream; any other CR is data.
            const int next = NextByte(false);
            if (next == FAILED)
                return EPiece::FAILED;
            if (next == '\n') {
                NextByte(true);
                c = '\n';
            }
        }
        pBuffer[n++] = static_cast<char>(c);
        if (c == '\n') {
            bLineEnd = true;
            break;
        }
    }
    if (n == 0)
        return EPiece::NONE;
    // The last line has no line end: give it one, or the board waits for the
    // rest of the final record for ever. A full piece stays as it is: a line
    // that long does not arrive whole, whether or not a line end follows.
    if (!bLineEnd && n < MAX_PIECE)
        pBuffer[n++] = '\n';
    pBuffer[n] = '\0';
    nLength = n;
    return EPiece::PIECE;
}

int CHexFile::ReadLine(WString& line)
{
    m_bPieceHadZero = false;
    if (m_nFd < 0)
        return 0;
    char buffer[LINE_BUFFER_SIZE];
    std::size_t nPiece = 0;
    if (ReadPiece(buffer, nPiece) != EPiece::PIECE)
        return 0;
    // A piece is a C string: a zero byte ends it, and a piece that starts with
    // one delivers nothing.
    const std::size_t nLength = std::strlen(buffer);
    m_bPieceHadZero = nLength < nPiece;
    if (buffer[0] != '\0')
        line = Widen(std::string_view(buffer, nLength));
    return 1;
}

bool CHexFile::AtEnd()
{
    return m_nFd < 0 || NextByte(false) == static_cast<int>(EByte::END);
}

void CHexFile::Close()
{
    if (m_nFd >= 0) {
        close(m_nFd);
        m_nFd = -1;
    }
    // The digests belong to the open file; a long one's are worth giving back.
    std::vector<std::array<std::uint8_t, 32>>().swap(m_blockDigests);
    m_bVerify = false;
    m_nBlockLength = 0;
    m_nBlockPos = 0;
}

int CHexFile::CountLines(const char* path)
{
    CHexFile other;
    other.SetCancel(m_pCancel);
    const int nLines = other.Open(path) ? other.CountPieces({}) : 0;
    m_nLastError = other.LastError();
    return nLines < 0 ? 0 : nLines;
}

int CHexFile::CountOpenLines(const std::function<void(std::string_view)>& onPiece)
{
    if (m_nFd < 0)
        return -1;
    m_nLastError = 0;
    if (!Rewind())
        return -1;
    StartFirstReading();
    const int nLines = CountPieces(onPiece);
    if (nLines < 0 || m_strDigest.empty())
        return -1;
    m_bVerify = true;
    return Rewind() ? nLines : -1;
}

int CHexFile::CountPieces(const std::function<void(std::string_view)>& onPiece)
{
    char buffer[LINE_BUFFER_SIZE];
    int nLines = 0;
    unsigned nPieces = 0;
    EPiece ePiece;
    std::size_t nPiece = 0;
    m_nLastError = 0;
    while ((ePiece = ReadPiece(buffer, nPiece)) == EPiece::PIECE) {
        if (onPiece)
            onPiece(std::string_view(buffer, nPiece));
        if (buffer[0] != '\0')
            ++nLines;
        // A huge file must not hold up the programmer's end.
        if ((++nPieces & 0xFFF) == 0 && m_pCancel && m_pCancel->load()) {
            m_nLastError = ECANCELED;
            return -1;
        }
    }
    return ePiece == EPiece::FAILED ? -1 : nLines;
}
