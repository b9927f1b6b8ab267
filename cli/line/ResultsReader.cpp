/*
 * Reads the file piece by piece, puts its lines together again and hands each board record to the
 * sink. Read drives the loop, Take cuts a piece at its line ends, and EndLine judges one finished
 * line. The unfinished line and its too-long flag stay in the object between pieces, so a line may
 * span several reads. Line and unreadable counters are never reset, so one object serves one Read.
 */
#include "ResultsReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CliCauses.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "FileOpen.h"
#include "JsonLine.h"
#include "ShownText.h"

namespace {

constexpr std::size_t READ_PIECE = 65536;
// Far above any record (a version text and a failure line are short); a longer
// line is counted unreadable without being held.
constexpr std::size_t MAX_LINE = 1 << 20;
// Named one by one on standard error up to this many; the rest as a count.
constexpr long long UNREADABLE_NAMED = 20;

}  // namespace

CResultsReader::CResultsReader(const std::string& strPath, Sink sink)
    : m_strPath(strPath), m_strShown(ShownText(strPath)), m_sink(std::move(sink))
{
}

int CResultsReader::Read(std::string& strCause, std::string& strMessage)
{
    const int nFd = OpenForReading(m_strPath);
    if (nFd < 0)
        return Failed(strCause, strMessage, "cannot be opened", errno);
    EFileKind eKind = EFileKind::OTHER;
    if (!KindOfOpenFile(nFd, eKind)) {
        // Saved first, because close may overwrite errno.
        const int nErrno = errno;
        close(nFd);
        return Failed(strCause, strMessage, "cannot be examined", nErrno);
    }
    if (eKind != EFileKind::REGULAR || MakeBlocking(nFd) != 0) {
        close(nFd);
        return Failed(strCause, strMessage, "is not a regular file", 0);
    }
    char buffer[READ_PIECE];
    for (;;) {
        // A read broken by a signal comes back here through the continue below, so Ctrl-C is
        // noticed before the next read begins.
        if (IsInterrupted()) {
            close(nFd);
            strCause = CLI_CAUSE_INTERRUPTED;
            strMessage = "results " + m_strShown + ": " + InterruptText() + " while the file was read";
            WriteMessage("quorvane-cli: " + strMessage + "\n");
            return InterruptExitCode();
        }
        const ssize_t n = read(nFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int nErrno = errno;
            close(nFd);
            return Failed(strCause, strMessage, "cannot be read", nErrno);
        }
        if (n == 0)
            break;
        Take(buffer, static_cast<std::size_t>(n));
    }
    close(nFd);
    // A last line without its line end (a writer that died) still counts.
    if (!m_strLine.empty() || m_bTooLong)
        EndLine();
    // With 25 unreadable lines, 20 were named as they came and this reports the other 5.
    if (m_llUnreadable > UNREADABLE_NAMED) {
        WriteMessage(m_strShown + ": " + std::to_string(m_llUnreadable - UNREADABLE_NAMED) +
                     " more lines are no board records\n");
    }
    return CLI_EXIT_OK;
}

// An nErrno of 0 means the system gave no reason, and the brackets are left out.
int CResultsReader::Failed(std::string& strCause, std::string& strMessage, const char* pszWhat, int nErrno)
{
    strCause = CLI_CAUSE_FILE;
    strMessage = "results " + m_strShown + ": the file " + pszWhat +
                 (nErrno != 0 ? std::string(" (") + std::strerror(nErrno) + ")" : std::string());
    WriteMessage("quorvane-cli: " + strMessage + "\n");
    return CLI_EXIT_HEX_FILE;
}

// The pieces "ab\ncd" and "e\n" give the lines "ab" and "cde": without a newline the rest waits in
// m_strLine for the next call.
void CResultsReader::Take(const char* p, std::size_t n)
{
    for (const char* pEnd = p + n; p < pEnd;) {
        const char* pNewline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
        const char* pStop = pNewline ? pNewline : pEnd;
        // Once a line is too long its bytes are skipped up to its newline, so m_strLine never
        // holds more than MAX_LINE plus one piece.
        if (!m_bTooLong) {
            m_strLine.append(p, pStop);
            if (m_strLine.size() > MAX_LINE) {
                m_bTooLong = true;
                m_strLine.clear();
                m_strLine.shrink_to_fit();
            }
        }
        if (!pNewline)
            break;
        EndLine();
        p = pNewline + 1;
    }
}

void CResultsReader::EndLine()
{
    // Blank and unreadable lines count too, so the number in a message matches the line in the
    // file.
    ++m_llLine;
    SBoardRecord record;
    // Tested first: a too-long line has had its text dropped and would otherwise pass for a blank
    // one.
    if (m_bTooLong) {
        Unreadable("longer than 1 MiB");
    } else if (m_strLine.find_first_not_of(" \t\r") == std::string::npos) {
        // A blank line is no record and no fault either.
    } else if (ParseBoardRecord(m_strLine, record)) {
        m_sink(record);
    } else {
        // Parsed a second time only to learn the reason: broken JSON, or good JSON that is no
        // record.
        CJsonLine line;
        std::string strError;
        Unreadable(line.Parse(m_strLine, strError) ? "a field is missing or has the wrong kind"
                                                   : "not one JSON object (" + strError + ")");
    }
    m_strLine.clear();
    m_bTooLong = false;
}

void CResultsReader::Unreadable(const std::string& strWhy)
{
    if (++m_llUnreadable <= UNREADABLE_NAMED)
        WriteMessage(m_strShown + ":" + std::to_string(m_llLine) + ": no board record: " + ShownText(strWhy) + "\n");
}
