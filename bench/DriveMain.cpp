// The front-end role: opens the port, optionally connects, idles, queries the
// version or downloads a flash image, and reports on standard output, one
// record a line (the parent reads them as they come):
//   phase NAME begin
//   phase NAME end WALL_NS CPU_NS
//   download ENDED STATUS LINES_SENT LINES_TOTAL WALL_NS CPU_NS
//   cpu NAME WALL_NS CPU_NS        (about every second of a phase, from its start)
//   threads NAME LABEL=NS ...      (CPU time of each thread in the phase)
//   engine NAME CALLS TIMER_SWITCHES ALL_SWITCHES
//                                  (the engine driver's calls in the phase, and
//                                  the context switches of the timer's thread
//                                  and of the whole process)
//   rss MS KIB LINES_SENT          (with --rss-trace, at each 250 ms refresh)
//   peak KIB                       (the process's peak resident memory since it started)
// Diagnostics go to standard error; the exit code is 0 when every step worked.
#include <dirent.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "BenchFront.h"
#include "BenchModes.h"
#include "WireTap.h"

namespace {

constexpr std::size_t TAP_CAPACITY = 1 << 20;

struct SDriveOptions {
    std::string strPort;
    bool bConnect = false;
    int nIdleMs = 0;
    int nVersionMs = 0;
    std::string strFlash;
    int nMaxMs = 600000;
    std::string strTap;
    bool bRssTrace = false;
    bool bReplyDriven = false;
    bool bNoWaitLimits = false;
};

bool Parse(int argc, char** argv, SDriveOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (strArg == "--connect") {
            options.bConnect = true;
        } else if (strArg == "--rss-trace") {
            options.bRssTrace = true;
        } else if (strArg == "--reply-driven") {
            options.bReplyDriven = true;
        } else if (strArg == "--no-wait-limits") {
            options.bNoWaitLimits = true;
        } else if (bHasValue && strArg == "--port") {
            options.strPort = argv[++i];
        } else if (bHasValue && strArg == "--idle-ms") {
            options.nIdleMs = std::atoi(argv[++i]);
        } else if (bHasValue && strArg == "--version-ms") {
            options.nVersionMs = std::atoi(argv[++i]);
        } else if (bHasValue && strArg == "--flash") {
            options.strFlash = argv[++i];
        } else if (bHasValue && strArg == "--max-ms") {
            options.nMaxMs = std::atoi(argv[++i]);
        } else if (bHasValue && strArg == "--tap") {
            options.strTap = argv[++i];
        } else {
            std::fprintf(stderr, "quorvane-bench drive: unknown argument %s\n", strArg.c_str());
            return false;
        }
    }
    return !options.strPort.empty();
}

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The peak resident set of this program. Not the kernel's ru_maxrss: for a
// spawned child that also counts the parent's memory at the moment of the spawn.
long PeakResidentKib()
{
    long nKib = 0;
    std::FILE* pFile = std::fopen("/proc/self/status", "r");
    if (!pFile)
        return 0;
    char szLine[256];
    while (std::fgets(szLine, sizeof szLine, pFile)) {
        if (std::sscanf(szLine, "VmHWM: %ld kB", &nKib) == 1)
            break;
    }
    std::fclose(pFile);
    return nKib;
}

long ResidentKib()
{
    long nPages = 0;
    long nResident = 0;
    std::FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (!pFile)
        return 0;
    if (std::fscanf(pFile, "%ld %ld", &nPages, &nResident) != 2)
        nResident = 0;
    std::fclose(pFile);
    return nResident * (sysconf(_SC_PAGESIZE) / 1024);
}

// CPU time of each thread of this process, by role: the GUI thread is the
// main one, the listener names itself, the rest is the timer's.
std::map<std::string, long long> ThreadCpu()
{
    std::map<std::string, long long> times;
    DIR* pDir = opendir("/proc/self/task");
    if (!pDir)
        return times;
    const std::string strPid = std::to_string(getpid());
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.')
            continue;
        const std::string strTask = std::string("/proc/self/task/") + pEntry->d_name;
        long long nRunNs = 0;
        char szComm[64] = {};
        std::FILE* pFile = std::fopen((strTask + "/schedstat").c_str(), "r");
        if (!pFile)
            continue;
        if (std::fscanf(pFile, "%lld", &nRunNs) != 1)
            nRunNs = 0;
        std::fclose(pFile);
        if ((pFile = std::fopen((strTask + "/comm").c_str(), "r"))) {
            if (!std::fgets(szComm, sizeof szComm, pFile))
                szComm[0] = 0;
            std::fclose(pFile);
        }
        std::string strLabel = strPid == pEntry->d_name ? "gui" : (std::strncmp(szComm, "qv-serial", 9) == 0 ? "listener" : "timer");
        times[strLabel] += nRunNs;
    }
    closedir(pDir);
    return times;
}

// Context switches of this process's threads (each one a sleep that ended,
// or a thread put off the processor): of the timer's thread, and of all.
struct SSwitches {
    long long nTimer = 0;
    long long nAll = 0;
};

SSwitches Switches()
{
    SSwitches switches;
    DIR* pDir = opendir("/proc/self/task");
    if (!pDir)
        return switches;
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.')
            continue;
        std::FILE* pFile = std::fopen((std::string("/proc/self/task/") + pEntry->d_name + "/status").c_str(), "r");
        if (!pFile)
            continue;
        char szLine[256];
        bool bTimer = false;
        long long nSwitches = 0;
        while (std::fgets(szLine, sizeof szLine, pFile)) {
            long long n = 0;
            if (std::strncmp(szLine, "Name:", 5) == 0)
                bTimer = std::strstr(szLine, "qv-timer") != nullptr;
            else if (std::sscanf(szLine, "voluntary_ctxt_switches: %lld", &n) == 1 ||
                     std::sscanf(szLine, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                nSwitches += n;
        }
        std::fclose(pFile);
        switches.nAll += nSwitches;
        if (bTimer)
            switches.nTimer += nSwitches;
    }
    closedir(pDir);
    return switches;
}

// Reports a phase as it runs: its start, a CPU checkpoint about every
// second, and at its end the totals, the share of each thread, and the
// engine's wake-ups: its driver's calls and the context switches.
class CPhaseReport {
public:
    CPhaseReport(const char* pName, const CProgrammer& programmer)
        : m_pName(pName), m_programmer(programmer), m_nWall0(MonotonicNs()), m_nCpu0(ProcessCpuNs()),
          m_threads0(ThreadCpu()), m_switches0(Switches()), m_nCalls0(programmer.GetDriverCalls())
    {
        Say("phase %s begin", m_pName);
    }
    void OnRefresh()
    {
        if (++m_nRefreshes % 4 == 0)
            Say("cpu %s %lld %lld", m_pName, static_cast<long long>(MonotonicNs() - m_nWall0),
                static_cast<long long>(ProcessCpuNs() - m_nCpu0));
    }
    void End(std::int64_t nWallNs, std::int64_t nCpuNs)
    {
        Say("phase %s end %lld %lld", m_pName, static_cast<long long>(nWallNs), static_cast<long long>(nCpuNs));
        std::string strThreads = std::string("threads ") + m_pName;
        for (const auto& [strLabel, nNs] : ThreadCpu())
            strThreads += " " + strLabel + "=" + std::to_string(nNs - m_threads0[strLabel]);
        Say("%s", strThreads.c_str());
        const SSwitches switches = Switches();
        Say("engine %s %llu %lld %lld", m_pName,
            static_cast<unsigned long long>(m_programmer.GetDriverCalls() - m_nCalls0),
            switches.nTimer - m_switches0.nTimer, switches.nAll - m_switches0.nAll);
    }
    void End() { End(MonotonicNs() - m_nWall0, ProcessCpuNs() - m_nCpu0); }
    std::int64_t Wall0() const { return m_nWall0; }
    std::int64_t Cpu0() const { return m_nCpu0; }

private:
    const char* m_pName;
    const CProgrammer& m_programmer;
    std::int64_t m_nWall0;
    std::int64_t m_nCpu0;
    std::map<std::string, long long> m_threads0;
    SSwitches m_switches0;
    std::uint64_t m_nCalls0;
    int m_nRefreshes = 0;
};

void Idle(CBenchFront& front, int nMs)
{
    CPhaseReport phase("idle", front.Programmer());
    front.Run(std::chrono::milliseconds(nMs), [&] {
        phase.OnRefresh();
        return false;
    });
    phase.End();
}

bool Download(CBenchFront& front, const SDriveOptions& options)
{
    CProgrammer& programmer = front.Programmer();
    front.ClearEnd();
    CPhaseReport phase("download", front.Programmer());
    const std::int64_t nWall0 = phase.Wall0();
    const std::int64_t nCpu0 = phase.Cpu0();
    programmer.Command(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(options.strFlash));
    front.Run(std::chrono::milliseconds(options.nMaxMs), [&] {
        phase.OnRefresh();
        if (options.bRssTrace)
            Say("rss %lld %ld %d", static_cast<long long>((MonotonicNs() - nWall0) / 1000000), ResidentKib(),
                programmer.GetLinesSent());
        return front.LastEnd().nType != 0;
    });
    const CBenchFront::SEnd end = front.LastEnd();
    const bool bEnded = end.nType != 0;
    const std::int64_t nWall = (bEnded ? end.nTimeNs : MonotonicNs()) - nWall0;
    const std::int64_t nCpu = (bEnded ? end.nCpuNs : ProcessCpuNs()) - nCpu0;
    phase.End(nWall, nCpu);
    Say("download %d %d %d %d %lld %lld", bEnded ? 1 : 0, programmer.GetStatus(), programmer.GetLinesSent(),
        programmer.GetLinesTotal(), static_cast<long long>(nWall), static_cast<long long>(nCpu));
    return !bEnded || end.nType == PROG_NOTIFY_READY;
}

}  // namespace

int RunDrive(int argc, char** argv)
{
    SDriveOptions options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: quorvane-bench drive --port DEV [--connect] [--idle-ms N] "
                             "[--version-ms N] [--flash FILE [--max-ms N] [--rss-trace]] [--tap FILE]\n"
                             "       [--reply-driven] [--no-wait-limits]\n");
        return 2;
    }
    if (!options.strTap.empty())
        CWireTap::Enable(TAP_CAPACITY);

    bool bOk = true;
    {
        CBenchFront front;
        front.Programmer().SetReplyDriven(options.bReplyDriven);
        // The countdown is measured against a silent board for longer than
        // the silence limit would let the query wait.
        if (options.bNoWaitLimits)
            front.Programmer().SetWaitLimits(1 << 30, 1 << 30);
        if (!front.OpenPort(options.strPort)) {
            std::fprintf(stderr, "quorvane-bench drive: cannot open %s\n", options.strPort.c_str());
            return 1;
        }
        if (options.bConnect && !front.Connect(std::chrono::seconds(5))) {
            std::fprintf(stderr, "quorvane-bench drive: no prompt from the board\n");
            return 1;
        }
        if (options.nIdleMs > 0)
            Idle(front, options.nIdleMs);
        if (options.nVersionMs > 0) {
            // Accepted in the start state once the port is open; a silent board
            // makes the engine repeat the query every 2000 steps.
            Say("phase version begin");
            front.Programmer().Command(PROG_CMD_GET_VERSION, WString());
            front.Run(std::chrono::milliseconds(options.nVersionMs));
            Say("phase version end 0 0");
        }
        if (!options.strFlash.empty())
            bOk = Download(front, options);
    }
    Say("peak %ld", PeakResidentKib());
    if (!options.strTap.empty() && !CWireTap::Save(options.strTap)) {
        std::fprintf(stderr, "quorvane-bench drive: cannot write %s\n", options.strTap.c_str());
        bOk = false;
    }
    return bOk ? 0 : 1;
}
