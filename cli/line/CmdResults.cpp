// results FILE: the summary of a results file (ResultsSummary.h) on standard
// output, or with --json the events session, start, results, end, result.
// The file is streamed in pieces, never loaded whole; a line that is no board
// record is counted and named on standard error ("FILE:LINE: ..."), not
// fatal. A file that cannot be read: exit 4 with one line on standard error.
// Ctrl-C is honoured between two pieces. Main thread only.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BoardRecord.h"
#include "CliCauses.h"
#include "CliEvents.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "FileOpen.h"
#include "JsonLine.h"
#include "QvVersion.h"
#include "ResultsSummary.h"
#include "ShownText.h"

namespace {

constexpr std::size_t READ_PIECE = 65536;
// Far above any record (a version text and a failure line are short); a longer
// line is counted unreadable without being held.
constexpr std::size_t MAX_LINE = 1 << 20;
// Named one by one on standard error up to this many; the rest as a count.
constexpr long long UNREADABLE_NAMED = 20;

class CResultsReader {
public:
    CResultsReader(const std::string& strPath, CResultsTally& tally)
        : m_strPath(strPath), m_strShown(ShownText(strPath)), m_tally(tally)
    {
    }
    virtual ~CResultsReader() = default;

    // 0, or the exit code after the failure line (strMessage: it, without "quorvane-cli: ").
    int Read(std::string& strCause, std::string& strMessage)
    {
        const int nFd = OpenForReading(m_strPath);
        if (nFd < 0)
            return Failed(strCause, strMessage, "cannot be opened", errno);
        EFileKind eKind = EFileKind::OTHER;
        if (!KindOfOpenFile(nFd, eKind)) {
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
        if (m_llUnreadable > UNREADABLE_NAMED) {
            WriteMessage(m_strShown + ": " + std::to_string(m_llUnreadable - UNREADABLE_NAMED) +
                         " more lines are no board records\n");
        }
        return CLI_EXIT_OK;
    }

private:
    int Failed(std::string& strCause, std::string& strMessage, const char* pszWhat, int nErrno)
    {
        strCause = CLI_CAUSE_FILE;
        strMessage = "results " + m_strShown + ": the file " + pszWhat +
                     (nErrno != 0 ? std::string(" (") + std::strerror(nErrno) + ")" : std::string());
        WriteMessage("quorvane-cli: " + strMessage + "\n");
        return CLI_EXIT_HEX_FILE;
    }

    void Take(const char* p, std::size_t n)
    {
        for (const char* pEnd = p + n; p < pEnd;) {
            const char* pNewline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
            const char* pStop = pNewline ? pNewline : pEnd;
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

    void EndLine()
    {
        ++m_llLine;
        SBoardRecord record;
        if (m_bTooLong) {
            Unreadable("longer than 1 MiB");
        } else if (m_strLine.find_first_not_of(" \t\r") == std::string::npos) {
            // A blank line is no record and no fault either.
        } else if (ParseBoardRecord(m_strLine, record)) {
            m_tally.Add(record);
        } else {
            CJsonLine line;
            std::string strError;
            Unreadable(line.Parse(m_strLine, strError) ? "a field is missing or has the wrong kind"
                                                       : "not one JSON object (" + strError + ")");
        }
        m_strLine.clear();
        m_bTooLong = false;
    }

    void Unreadable(const std::string& strWhy)
    {
        m_tally.AddUnreadable();
        if (++m_llUnreadable <= UNREADABLE_NAMED)
            WriteMessage(m_strShown + ":" + std::to_string(m_llLine) + ": no board record: " + ShownText(strWhy) + "\n");
    }

    const std::string& m_strPath;
    const std::string m_strShown;  // for messages
    CResultsTally& m_tally;
    std::string m_strLine;
    bool m_bTooLong = false;
    long long m_llLine = 0;
    long long m_llUnreadable = 0;
};

}  // namespace

// Stands alone on its command line (ParseCliCommandLine): no board, no engine.
int RunResults(const CCliOptions& options)
{
    const SCliStep& step = options.m_steps.front();
    const std::string& strPath = step.strFile;
    CCliEvents events(options.m_bJson);
    events.Session(QV_VERSION);
    constexpr int STEP = 1;
    events.SetStep(STEP);
    events.Emit(events.Begin("start").Str("command", step.Name()).Str("file", strPath));

    CResultsTally tally;
    std::string strCause = CLI_CAUSE_NONE;
    std::string strMessage;
    int nExit = CResultsReader(strPath, tally).Read(strCause, strMessage);
    if (nExit == CLI_EXIT_OK) {
        const SResultsSummary summary = tally.Summary();
        if (options.m_bJson)
            events.Emit(events.Begin("results").Append(ResultsSummaryFields(strPath, summary)));
        else
            WriteOutput(ResultsSummaryText(strPath, summary));
        if (OutputFailed()) {
            nExit = CLI_EXIT_OUTPUT;
            strCause = CLI_CAUSE_OUTPUT;
            strMessage = std::string("results ") + ShownText(strPath) + ": standard output cannot be written (" +
                         OutputProblem() + ")";
            WriteMessage("quorvane-cli: " + strMessage + "\n");
        }
    }
    CJsonObject end = events.Begin("end");
    end.Str("command", step.Name()).Str("status", CCliEvents::StatusOf(nExit)).Int("exit", nExit);
    end.Str("cause", strCause).Str("message", strMessage);
    events.Emit(end);
    events.SetStep(0);
    events.Result(nExit, strCause, strMessage, STEP);
    return nExit;
}
