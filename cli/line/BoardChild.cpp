/*
 * Starts this program again as a child and carries bytes between the two processes: one answer
 * byte in, event lines and error text out. The caller polls OutFd and ErrFd and then calls ReadOut
 * and ReadErr, which take a bounded amount from the pipes. A line that has not ended yet waits in
 * m_strPartial for the next ReadOut.
 */
#include "BoardChild.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PipeWait.h"
#include "SystemFacts.h"

namespace {

constexpr std::size_t READ_CHUNK = 16 * 1024;
// Reads per call and pipe: a process that writes without pause cannot keep the loop on itself.
constexpr int READS_PER_CALL = 8;

}  // namespace

bool CBoardChild::Start(const std::vector<std::string>& args, bool bAckPipe, std::string& strError)
{
    SSpawnRequest request;
    request.strProgram = OwnProgram();
    request.args = args;
    request.eIn = bAckPipe ? EChildStream::PIPE : EChildStream::NULL_DEVICE;
    request.eOut = EChildStream::PIPE;
    request.eErr = EChildStream::PIPE;
    request.bOwnGroup = true;
    SSpawnFailure failure;
    if (m_process.Start(request, failure))
        return true;
    strError = std::string(failure.eStep == ESpawnStep::PIPES ? "cannot make its pipes (" : "cannot start its process (") +
               std::strerror(failure.nErrno) + ")";
    return false;
}

void CBoardChild::Acknowledge(char cAnswer)
{
    if (m_process.InFd() < 0)
        return;
    ssize_t n;
    do
        n = write(m_process.InFd(), &cAnswer, 1);
    while (n < 0 && errno == EINTR);
    // A process already gone (EPIPE) needs no answer.
    m_process.CloseIn();
}

void CBoardChild::ReadOut(std::vector<std::string>& lines, int& nCut)
{
    char buffer[READ_CHUNK];
    // At most 8 reads of 16 KiB, 128 KiB a call; the rest stays in the pipe for the next call.
    for (int nRead = 0; m_process.OutFd() >= 0 && nRead < READS_PER_CALL; ++nRead) {
        const long n = ReadWaiting(m_process.OutFd(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // The end: a line without its LF is no whole event.
            m_strPartial.clear();
            m_process.CloseOut();
            return;
        }
        for (long i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                // The LF of an overlong line only ends the skipping; no part of that line goes to
                // lines.
                if (!m_bCutting)
                    lines.push_back(std::move(m_strPartial));
                // A moved-from string has no certain content, so it is emptied before the next
                // line begins.
                m_strPartial.clear();
                m_bCutting = false;
            } else if (!m_bCutting) {
                // A line of exactly 65536 bytes still passes. One byte more drops what was
                // gathered, and m_bCutting keeps the line from being counted twice.
                if (m_strPartial.size() >= MAX_LINE) {
                    m_strPartial.clear();
                    m_bCutting = true;
                    ++nCut;
                } else {
                    m_strPartial += c;
                }
            }
        }
    }
}

void CBoardChild::ReadErr()
{
    char buffer[READ_CHUNK];
    for (int nRead = 0; m_process.ErrFd() >= 0 && nRead < READS_PER_CALL; ++nRead) {
        const long n = ReadWaiting(m_process.ErrFd(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            m_process.CloseErr();
            return;
        }
        // One read can exceed the tail: 4096 bytes kept and 16384 new ones make 20480, of which
        // the first 16384 are erased.
        m_strErrTail.append(buffer, static_cast<std::size_t>(n));
        if (m_strErrTail.size() > ERR_TAIL)
            m_strErrTail.erase(0, m_strErrTail.size() - ERR_TAIL);
    }
}
