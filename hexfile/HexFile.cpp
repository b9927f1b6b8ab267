#include "HexFile.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr std::size_t LINE_BUFFER_SIZE = 256;
constexpr std::size_t MAX_PIECE = LINE_BUFFER_SIZE - 2;  // a line read limited to 255
constexpr std::size_t MAX_PATH_BYTES = NARROW_BUFFER_SIZE - 1;

enum class EPiece { NONE, PIECE, FAILED };

// Opens read-only; directories are refused, as fopen accepts them here but
// every read would fail.
std::FILE* OpenStream(const char* path)
{
    if (!path || strnlen(path, MAX_PATH_BYTES + 1) > MAX_PATH_BYTES)
        return nullptr;
    std::FILE* pFile = std::fopen(path, "re");
    if (!pFile)
        return nullptr;
    struct stat st{};
    if (fstat(fileno(pFile), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(pFile);
        return nullptr;
    }
    return pFile;
}

// Reads one piece of a line into buffer, zero-terminated. NONE: nothing was
// left to read; FAILED: the stream reported an error.
EPiece ReadPiece(std::FILE* pFile, char (&buffer)[LINE_BUFFER_SIZE])
{
    std::size_t n = 0;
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
    m_pFile = OpenStream(path);
    if (m_pFile && fstat(fileno(m_pFile), &m_stOpened) != 0)
        m_stOpened = {};
    return m_pFile ? 1 : 0;
}

int CHexFile::ReadLine(WString& line)
{
    if (!m_pFile)
        return 0;
    char buffer[LINE_BUFFER_SIZE];
    if (ReadPiece(m_pFile, buffer) != EPiece::PIECE)
        return 0;
    // A piece is a C string: a zero byte ends it, and a piece that starts with
    // one delivers nothing.
    if (buffer[0] != '\0')
        line = Widen(std::string_view(buffer, std::strlen(buffer)));
    return 1;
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
    std::FILE* pFile = OpenStream(path);
    if (!pFile)
        return 0;
    char buffer[LINE_BUFFER_SIZE];
    int nLines = 0;
    while (ReadPiece(pFile, buffer) == EPiece::PIECE) {
        if (buffer[0] != '\0')
            ++nLines;
    }
    std::fclose(pFile);
    return nLines;
}
