#include "FaultFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "HexGen.h"
#include "HexWriter.h"

namespace {

void WriteFile(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
}

}  // namespace

SHexImage MakeImage(std::size_t nBytes, std::uint32_t nSeed, bool bEndRecord)
{
    SHexImage image;
    image.data = PatternBytes(nBytes, nSeed);
    std::vector<std::string> lines = HexRecords(0, image.data, 16);
    if (!bEndRecord)
        lines.pop_back();
    image.strText = HexText(lines, "\n");
    image.nLines = static_cast<int>(lines.size());
    return image;
}

CChangingHexFile::CChangingHexFile(const std::string& strTag, const SHexImage& first, const SHexImage& second,
                                   EFileChange eChange)
    : m_first(first), m_second(second), m_eChange(eChange)
{
    const std::string strBase = "/tmp/qv_faults_" + std::to_string(getpid()) + "_" + strTag;
    m_strPath = strBase + ".hex";
    m_strSecondPath = strBase + ".next.hex";
    std::remove(m_strPath.c_str());
    if (eChange == EFileChange::REPLACED_AFTER_COUNT || eChange == EFileChange::GONE_AFTER_COUNT) {
        WriteFile(m_strSecondPath, second.strText);
        mkfifo(m_strPath.c_str(), 0600);
        m_writer = std::thread([this] { ServeFirstReader(); });
    } else {
        WriteFile(m_strPath, first.strText);
    }
}

CChangingHexFile::~CChangingHexFile()
{
    m_bStop = true;
    if (m_writer.joinable())
        m_writer.join();
    std::remove(m_strPath.c_str());
    std::remove(m_strSecondPath.c_str());
}

void CChangingHexFile::ServeFirstReader()
{
    // A reader that only looked (and refused a FIFO) may be gone by the
    // time this writes: that is EPIPE here, not a signal for the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Opening the write end without blocking fails until a reader waits in its open.
    int nFd = -1;
    const auto tpDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (nFd < 0 && !m_bStop && std::chrono::steady_clock::now() < tpDeadline) {
        nFd = open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (nFd < 0)
            usleep(500);
    }
    if (nFd < 0)
        return;
    fcntl(nFd, F_SETFL, 0);
    const std::string& strText = m_first.strText;
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            nDone += static_cast<std::size_t>(n);
    }
    // Before the reader sees the end of the text, the path already names what
    // the next open will find.
    if (m_eChange == EFileChange::REPLACED_AFTER_COUNT)
        std::rename(m_strSecondPath.c_str(), m_strPath.c_str());
    else
        std::remove(m_strPath.c_str());
    m_bChanged = true;
    close(nFd);
}

void CChangingHexFile::ChangeNow()
{
    if (m_bChanged.exchange(true))
        return;
    switch (m_eChange) {
    case EFileChange::REWRITTEN_WHILE_SENT:
        // In place, as an editor or a build that truncates its output does.
        std::ofstream(m_strPath, std::ios::binary | std::ios::trunc) << m_second.strText;
        break;
    case EFileChange::DELETED_WHILE_SENT:
        std::remove(m_strPath.c_str());
        break;
    case EFileChange::OVERWRITTEN_WHILE_SENT:
        // In place and of the same size: neither its size nor its name tells.
        std::ofstream(m_strPath, std::ios::binary | std::ios::in | std::ios::out) << m_second.strText;
        break;
    case EFileChange::TRUNCATED_WHILE_SENT:
        if (truncate(m_strPath.c_str(), static_cast<off_t>(m_first.strText.size() / 2)) != 0)
            std::perror("truncate");
        break;
    case EFileChange::GROWN_WHILE_SENT:
        std::ofstream(m_strPath, std::ios::binary | std::ios::app) << m_second.strText;
        break;
    case EFileChange::RENAMED_OVER_WHILE_SENT:
        WriteFile(m_strSecondPath, m_second.strText);
        std::rename(m_strSecondPath.c_str(), m_strPath.c_str());
        break;
    default:
        break;
    }
}

const SHexImage& CChangingHexFile::Final() const
{
    return m_eChange == EFileChange::REPLACED_AFTER_COUNT ? m_second : m_first;
}
