/*
 * Runs the simulated board on one thread: Run reads the terminal, records what came in, feeds it
 * byte by byte to the bootloader and carries out the actions that each byte yields before it takes
 * the next one. Between reads SendUnasked lets the board speak on its own. Replies go through
 * SendReply, which may add noise, and WriteLine, which applies pacing and splitting. Sleeps go
 * through m_stop, so that Stop can cut them short. Of the three mutexes, m_mutex is held only
 * around calls into the bootloader, never while sleeping or writing to the terminal.
 */
#include "BackplaneSim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// The longest wait for input in one pass of Run, and so roughly how late a stop request is noticed
// on a quiet line.
constexpr int READ_WAIT_MS = 20;
constexpr int DRAIN_MS = 1000;
// Past this size Record stops adding to memory, but the record file still receives everything.
constexpr std::size_t RECEIVED_KEPT = 16 * 1024 * 1024;

// Bytes that no reply rule of the programmer reacts to, outside a version
// text: CR, LF, '?' and the upper half. Letters, digits, '.', '*', '!', ':',
// '>', '[' and ']' all mean something somewhere and never appear as noise.
std::uint8_t NoiseByte(std::mt19937& random)
{
    // 131 is the 128 values of the upper half plus the three in PLAIN: n = 5 gives 0x85, n = 130
    // gives '?'. The generator is seeded from the options, so equal seeds draw equal noise.
    const unsigned n = random() % 131;
    if (n < 128)
        return static_cast<std::uint8_t>(0x80 + n);
    static const std::uint8_t PLAIN[] = {'\r', '\n', '?'};
    return PLAIN[n - 128];
}

}  // namespace

// The bootloader keeps a reference to its options, so it is handed the member copy, which lives as
// long as it does, and not the caller's object. m_options must therefore stay declared before
// m_bootloader.
CBackplaneSim::CBackplaneSim(const CSimOptions& options, DiagFn fnDiag)
    : m_options(options),
      m_fnDiag(std::move(fnDiag)),
      m_pacer(options.m_nBaud),
      m_random(options.m_nSeed),
      m_nReplies(0),
      m_nRecordFd(-1),
      m_bootloader(m_options),
      m_eEnd(ESimEnd::RUNNING)
{
}

// Destroying a std::thread that is still joinable terminates the process, hence the Stop here.
CBackplaneSim::~CBackplaneSim() { Stop(); }

bool CBackplaneSim::Start(std::string& strError)
{
    if (m_thread.joinable()) {
        strError = "already started";
        return false;
    }
    if (!m_options.m_strRecord.empty()) {
        // O_APPEND keeps what earlier runs wrote to the same file.
        m_nRecordFd = ::open(m_options.m_strRecord.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_nRecordFd < 0) {
            strError = m_options.m_strRecord + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!m_port.Open(m_options.m_strLink, strError))
        return false;
    // Started last, because Run uses the record descriptor and the port without a lock.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CBackplaneSim::Stop()
{
    // The request has to come before the join, or Run would not leave its loop. The descriptor is
    // closed only after the join, as Record may be writing to it until then. A second call finds
    // no thread and no descriptor; m_port.Close must bear being repeated, since Run closes the
    // port too.
    m_stop.Request();
    if (m_thread.joinable())
        m_thread.join();
    m_port.Close();
    if (m_nRecordFd >= 0) {
        ::close(m_nRecordFd);
        m_nRecordFd = -1;
    }
}

std::string CBackplaneSim::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutexReceived);
    return m_strReceived;
}

std::size_t CBackplaneSim::ReceivedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutexReceived);
    return m_strReceived.size();
}

void CBackplaneSim::Record(const std::uint8_t* pBytes, std::size_t nCount)
{
    {
        std::lock_guard<std::mutex> lock(m_mutexReceived);
        // The inner min keeps the unsigned subtraction from wrapping. With 10 bytes of room left
        // and 256 arriving, 10 are kept; once full, none.
        const std::size_t nKeep = std::min(nCount, RECEIVED_KEPT - std::min(RECEIVED_KEPT, m_strReceived.size()));
        m_strReceived.append(reinterpret_cast<const char*>(pBytes), nKeep);
    }
    // write may take only part of the bytes, so the loop goes on with the rest. An interrupted
    // call is repeated; any other error gives up this chunk and the run continues.
    while (m_nRecordFd >= 0 && nCount > 0) {
        const ssize_t n = ::write(m_nRecordFd, pBytes, nCount);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pBytes += n;
        nCount -= static_cast<std::size_t>(n);
    }
}

int CBackplaneSim::SendUnasked(int nWaitMs)
{
    int nPeriodMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nPeriodMs = m_bootloader.UnaskedPeriodMs();
    }
    const auto tpNow = CLinePacer::Clock::now();
    if (nPeriodMs <= 0) {
        // Forgets the old deadline, so that the next unasked phase begins with a full period
        // instead of firing at once.
        m_tpUnaskedDue = {};
        return nWaitMs;
    }
    if (m_tpUnaskedDue == CLinePacer::Clock::time_point{})
        m_tpUnaskedDue = tpNow + std::chrono::milliseconds(nPeriodMs);
    if (tpNow >= m_tpUnaskedDue) {
        std::string strText;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            strText = m_bootloader.TakeUnaskedText();
        }
        if (!strText.empty())
            WriteLine(strText);
        // Counted from the end of the write, not from the old deadline, so a slow paced line does
        // not build up a backlog of overdue texts.
        m_tpUnaskedDue = CLinePacer::Clock::now() + std::chrono::milliseconds(nPeriodMs);
    }
    // Rounded up and kept at 1 or more, so that a remainder of 0.4 ms waits 1 ms instead of
    // polling. With nWaitMs 20, a text due in 500 ms gives 20 and one due in 8 ms gives 8.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_tpUnaskedDue - CLinePacer::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, nWaitMs));
}

bool CBackplaneSim::WaitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutexEnd);
    return m_cvEnd.wait_for(lock, timeout, [this] { return m_eEnd != ESimEnd::RUNNING; });
}

ESimEnd CBackplaneSim::End() const
{
    std::lock_guard<std::mutex> lock(m_mutexEnd);
    return m_eEnd;
}

std::vector<std::uint8_t> CBackplaneSim::FlashDump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bootloader.Flash().Dump();
}

std::vector<std::uint8_t> CBackplaneSim::EepromDump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bootloader.Eeprom().Dump();
}

void CBackplaneSim::Run()
{
    // Stands unless the loop finds another reason, so every exit caused by m_stop counts as
    // STOPPED.
    ESimEnd eEnd = ESimEnd::STOPPED;
    std::uint8_t buffer[256];
    CSimActions actions;
    bool bRunning = true;
    while (bRunning && !m_stop.IsRequested()) {
        const int nWaitMs = SendUnasked(READ_WAIT_MS);
        const int nRead = m_port.Read(buffer, sizeof buffer, nWaitMs);
        if (nRead < 0) {
            eEnd = ESimEnd::PORT_FAILED;
            break;
        }
        if (nRead == 0)
            continue;
        Record(buffer, static_cast<std::size_t>(nRead));
        const auto tpSeen = CLinePacer::Clock::now();
        if (m_options.m_bVerbose)
            Diag("rx " + EscapeBytes(std::string(reinterpret_cast<char*>(buffer), nRead)));
        for (int i = 0; i < nRead && bRunning; ++i) {
            // The board reacts to a byte only once the line has carried all of it.
            if (m_pacer.IsPaced() && !m_stop.SleepUntil(m_pacer.ReceiveDone(tpSeen)))
                break;
            // The list is reused for each byte; without this, earlier replies would go out again.
            actions.Clear();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bootloader.OnByte(buffer[i], actions);
            }
            // Looks for the end of the run before anything is sent. When a list holds both kinds,
            // the later one decides: the bootloader adds a hang-up last, so it overrides the
            // download's result.
            for (const SSimAction& action : actions.List()) {
                if (action.eKind == ESimAction::HANGUP) {
                    eEnd = ESimEnd::HANGUP;
                    bRunning = false;
                } else if (action.eKind == ESimAction::DOWNLOAD_ENDED && m_options.m_bOnce) {
                    eEnd = action.m_bOk ? ESimEnd::DOWNLOAD_OK : ESimEnd::DOWNLOAD_FAILED;
                    bRunning = false;
                }
            }
            // The reply that comes with a hang-up or an ended download still goes out.
            if (!Perform(actions))
                bRunning = false;
        }
    }
    if (eEnd == ESimEnd::HANGUP && m_options.m_bVerbose)
        Diag("hanging up");
    // Closing the master discards what the client has not read yet; when the
    // run ends by itself, its last reply must still arrive.
    if (eEnd != ESimEnd::STOPPED && eEnd != ESimEnd::PORT_FAILED)
        m_port.WaitUntilRead(std::chrono::milliseconds(DRAIN_MS));
    m_port.Close();
    WriteDumps();
    {
        // Published last, so that whoever returns from WaitForEnd finds the port closed and the
        // dumps already attempted.
        std::lock_guard<std::mutex> lock(m_mutexEnd);
        m_eEnd = eEnd;
    }
    m_cvEnd.notify_all();
}

bool CBackplaneSim::Perform(const CSimActions& actions)
{
    for (const SSimAction& action : actions.List()) {
        switch (action.eKind) {
        case ESimAction::SEND:
            SendReply(action.m_strText);
            break;
        case ESimAction::PAUSE:
            // A stop during a pause drops the remaining actions of the list.
            if (!m_stop.SleepFor(std::chrono::milliseconds(action.m_nMs)))
                return false;
            break;
        case ESimAction::TRACE:
        case ESimAction::REPORT:
            Diag(action.m_strText);
            break;
        case ESimAction::HANGUP:
        // Run has already acted on these two.
        case ESimAction::DOWNLOAD_ENDED:
            break;
        }
    }
    return true;
}

void CBackplaneSim::SendReply(const std::string& strBytes)
{
    // Counted before writing: with m_nSplitAfter 2, replies 1 and 2 go out whole and the third is
    // the first to be split. Unasked text calls WriteLine directly, so it neither counts nor gets
    // noise.
    ++m_nReplies;
    WriteLine(strBytes);
    std::string strExtra;
    if (m_options.m_bNoise) {
        for (unsigned n = 1 + m_random() % 3; n > 0; --n)
            strExtra += static_cast<char>(NoiseByte(m_random));
    }
    if (m_options.m_bNul)
        strExtra.append(1 + m_random() % 2, '\0');
    if (!strExtra.empty())
        WriteLine(strExtra);
}

void CBackplaneSim::WriteLine(const std::string& strBytes)
{
    if (m_options.m_bVerbose)
        Diag("tx " + EscapeBytes(strBytes));
    const auto* pBytes = reinterpret_cast<const std::uint8_t*>(strBytes.data());
    const bool bSplit = m_options.m_bSplit && m_nReplies > m_options.m_nSplitAfter;
    if (!bSplit) {
        // The bytes of one reply reach the client together once the last of
        // them has crossed the line, as a UART's receive FIFO hands them over.
        if (m_pacer.IsPaced()) {
            // Each call books one more byte on the line, so the last result is the time for the
            // whole text. At 9600 baud a byte takes about 1.04 ms, a 10-byte banner about 10.4 ms.
            CLinePacer::Clock::time_point tpDone{};
            for (std::size_t i = 0; i < strBytes.size(); ++i)
                tpDone = m_pacer.SendDone(CLinePacer::Clock::now());
            if (!m_stop.SleepUntil(tpDone))
                return;
        }
        m_port.Write(pBytes, strBytes.size());
        return;
    }
    for (std::size_t i = 0; i < strBytes.size(); ++i) {
        // The gap lies between bytes, not before the first, and comes on top of the pacing.
        if (i > 0 && !m_stop.SleepFor(std::chrono::milliseconds(m_options.m_nSplitGapMs)))
            return;
        if (m_pacer.IsPaced() && !m_stop.SleepUntil(m_pacer.SendDone(CLinePacer::Clock::now())))
            return;
        m_port.Write(pBytes + i, 1);
    }
}

void CBackplaneSim::WriteDumps()
{
    // Errors are collected under the lock and reported after it, because the diagnostic function
    // may call FlashDump, which takes the same mutex.
    std::string strFlashError;
    std::string strEepromError;
    bool bFlashOk = true;
    bool bEepromOk = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_options.m_strDumpFlash.empty())
            bFlashOk = m_bootloader.Flash().DumpToFile(m_options.m_strDumpFlash, strFlashError);
        if (!m_options.m_strDumpEeprom.empty())
            bEepromOk = m_bootloader.Eeprom().DumpToFile(m_options.m_strDumpEeprom, strEepromError);
    }
    if (!bFlashOk)
        Diag("flash dump: " + strFlashError);
    if (!bEepromOk)
        Diag("EEPROM dump: " + strEepromError);
}

void CBackplaneSim::Diag(const std::string& strText)
{
    if (m_fnDiag)
        m_fnDiag(strText);
    else
        std::cerr << "backplane-sim: " << strText << std::endl;
}
