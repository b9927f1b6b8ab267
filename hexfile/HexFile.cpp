#include "HexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t LINE_BUFFER_SIZE = 256;
constexpr std::size_t MAX_PIECE = LINE_BUFFER_SIZE - 2;  // a line read limited to 255
constexpr std::size_t MAX_PATH_BYTES = NARROW_BUFFER_SIZE - 1;

enum class EPiece { NONE, PIECE, FAILED };

// Opens a regular file read-only. The open does not block (a FIFO without a
// writer would hold it for ever); the descriptor blocks again for reading.
// nError receives the errno, or HEX_ERR_NOT_REGULAR.
std::FILE* OpenStream(const char* path, int& nError)
{
    nError = 0;
    if (!path || path[0] == '\0') {
        nError = ENOENT;
        return nullptr;
    }
    if (strnlen(path, MAX_PATH_BYTES + 1) > MAX_PATH_BYTES) {
        nError = ENAMETOOLONG;
        return nullptr;
    }
    const int nFd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0) {
        nError = errno;
        return nullptr;
    }
    struct stat st{};
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        nError = S_ISDIR(st.st_mode) ? EISDIR : HEX_ERR_NOT_REGULAR;
        close(nFd);
        return nullptr;
    }
    const int nFlags = fcntl(nFd, F_GETFL);
    if (nFlags < 0 || fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        nError = errno;
        close(nFd);
        return nullptr;
    }
    std::FILE* pFile = fdopen(nFd, "r");
    if (!pFile) {
        nError = errno;
        close(nFd);
    }
    return pFile;
}

// Reads one piece of a line into buffer, zero-terminated. NONE: nothing was
// left to read; FAILED: the stream reported an error.
EPiece ReadPiece(std::FILE* pFile, char (&buffer)[LINE_BUFFER_SIZE], std::size_t& nLength)
{
    std::size_t n = 0;
    nLength = 0;
    bool bLineEnd = false;
    buffer[0] = '\0';
    while (n < MAX_PIECE) {
        int c = std::getc(pFile);
        if (c == EOF)
            break;
        if (c == '\r') {
            // CR LF becomes LF before the piece limit counts, as in a
            // text-mode stream; any other CR is data.
            int next = std::getc(pFile);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, pFile);
            }
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') {
            bLineEnd = true;
            break;
        }
    }
    if (std::ferror(pFile)) {
        buffer[0] = '\0';
        return EPiece::FAILED;
    }
    if (n == 0)
        return EPiece::NONE;
    if (!bLineEnd) {
        int next = n < MAX_PIECE ? EOF : std::getc(pFile);
        if (next != EOF) {
            std::ungetc(next, pFile);
        } else if (!std::ferror(pFile)) {
            // The last line has no line end: give it one, or the board waits
            // for the rest of the final record for ever.
            buffer[n++] = '\n';
        }
    }
    buffer[n] = '\0';
    nLength = n;
    return EPiece::PIECE;
}

}  // namespace

CHexFile::CHexFile() : m_pFile(nullptr), m_stOpened{}, m_bChanged(false) {}

CHexFile::~CHexFile()
{
    Close();
}

int CHexFile::Open(const char* path)
{
    Close();
    m_bChanged = false;
    m_pFile = OpenStream(path, m_nLastError);
    if (m_pFile && fstat(fileno(m_pFile), &m_stOpened) != 0)
        m_stOpened = {};
    return m_pFile ? 1 : 0;
}

int CHexFile::ReadLine(WString& line)
{
    m_bPieceHadZero = false;
    if (!m_pFile)
        return 0;
    char buffer[LINE_BUFFER_SIZE];
    std::size_t nPiece = 0;
    errno = 0;
    const EPiece ePiece = ReadPiece(m_pFile, buffer, nPiece);
    if (ePiece == EPiece::FAILED)
        m_nLastError = errno != 0 ? errno : EIO;
    if (ePiece != EPiece::PIECE)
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
    if (!m_pFile)
        return true;
    const int c = std::getc(m_pFile);
    if (c == EOF)
        return true;
    std::ungetc(c, m_pFile);
    return false;
}

bool CHexFile::ChangedSinceOpen() const
{
    struct stat st{};
    if (fstat(fileno(m_pFile), &st) != 0)
        return true;
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    // Not the change time: a delete or a rename moves it and leaves the text as it was.
    return st.st_size != m_stOpened.st_size || !same(st.st_mtim, m_stOpened.st_mtim);
}

bool CHexFile::WasChanged() const
{
    return m_pFile ? ChangedSinceOpen() : m_bChanged;
}

void CHexFile::Close()
{
    if (m_pFile) {
        m_bChanged = ChangedSinceOpen();
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int CHexFile::CountLines(const char* path)
{
    std::FILE* pFile = OpenStream(path, m_nLastError);
    if (!pFile)
        return 0;
    const int nLines = CountPieces(pFile);
    std::fclose(pFile);
    return nLines < 0 ? 0 : nLines;
}

int CHexFile::CountOpenLines()
{
    if (!m_pFile)
        return -1;
    const int nLines = CountPieces(m_pFile);
    std::clearerr(m_pFile);
    if (nLines < 0 || std::fseek(m_pFile, 0, SEEK_SET) != 0) {
        if (m_nLastError == 0)
            m_nLastError = errno != 0 ? errno : EIO;
        return -1;
    }
    return nLines;
}

int CHexFile::CountPieces(std::FILE* pFile)
{
    char buffer[LINE_BUFFER_SIZE];
    int nLines = 0;
    unsigned nPieces = 0;
    EPiece ePiece;
    std::size_t nPiece = 0;
    errno = 0;
    m_nLastError = 0;
    while ((ePiece = ReadPiece(pFile, buffer, nPiece)) == EPiece::PIECE) {
        if (buffer[0] != '\0')
            ++nLines;
        // A huge file must not hold up the programmer's end.
        if ((++nPieces & 0xFFF) == 0 && m_pCancel && m_pCancel->load()) {
            m_nLastError = ECANCELED;
            return -1;
        }
    }
    if (ePiece == EPiece::FAILED) {
        m_nLastError = errno != 0 ? errno : EIO;
        return -1;
    }
    return nLines;
}
