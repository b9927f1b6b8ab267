// What quorvane-cli promises, tried the way boards, schedulers and operators
// break it: never a false success, never a hang, nothing of its own on the
// wire. One table of cases, each run through the program as a child process
// and, where the case needs no process of its own (closed descriptors,
// /dev/full), through the engine in this process as the command-line tool
// drives it. Every run is checked alike: the documented exit code, a time
// within its bound (--timeout plus one second for a run that must give up),
// only the bootloader dialogue on the line (the simulator records every byte
// it gets), and an exit 0 only with the file's image, byte for byte, in the
// simulated board, and the port free again after the run. A second table
// sends SIGINT, SIGTERM and SIGHUP at fifty moments of a download.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "BackplaneSim.h"
#include "ChildProcess.h"
#include "CliCommandTable.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "DialogueCheck.h"
#include "FaultFiles.h"

using namespace std::chrono_literals;

// A case names only what it changes; the rest keeps its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Clock = std::chrono::steady_clock;

enum class EMode { PROGRAM, IN_PROCESS };
enum class EFile { IMAGE, DEV_ZERO, FIFO, FIFO_WITH_WRITER, PIPE, HUGE };
// Outputs that go to a reader that never reads (a FIFO full before the start).
enum EUnread { UNREAD_NONE = 0, UNREAD_STDOUT = 1, UNREAD_STDERR = 2, UNREAD_LOG = 4 };

constexpr off_t HUGE_FILE_BYTES = off_t(4) << 30;  // sparse: minutes to read, nothing on the disk

constexpr std::size_t IMAGE_BYTES = 320;  // twenty data records and the end record
// 3400 data records: a little over two of the reader's 64 KiB blocks of text.
constexpr std::size_t CHANGING_IMAGE_BYTES = 3400 * 16;
constexpr const char* VERSION_LINE = "ZR-2.07-SIM\n";

struct STrustCase {
    std::string strName;
    std::function<void(CSimOptions&)> board;
    std::vector<std::string> chain;       // "A" stands for the case's file
    int nExit = 0;
    double dTimeout = 3.0;                // --timeout
    double dBound = 0.0;                  // seconds the run may take; 0: --timeout plus one
    std::vector<std::string> options;     // before the chain
    EFile eFile = EFile::IMAGE;
    bool bProgramOnly = false;
    int nClosedFd = -1;
    bool bStdoutFull = false;
    std::string strErrHas;                // the program's standard error holds this
    std::string strOut = "-";             // the program's standard output is this ("-": not looked at)
    int nSignal = 0;                      // sent to the program nSignalAtMs after its start
    int nSignalAtMs = 0;
    std::size_t nImageBytes = IMAGE_BYTES;  // the data of the case's image
    EFileChange eChange = EFileChange::NONE;  // made to the file once the board has had nChangeAtBytes
    std::size_t nChangeAtBytes = 0;
    int nUnread = UNREAD_NONE;            // EUnread bits
    bool bImageAnyway = false;            // the board has the whole image whatever the exit code
};

struct STrustRun {
    STrustCase c;
    EMode eMode;
};

void PrintTo(const STrustRun& run, std::ostream* pOut) { *pOut << run.c.strName; }

// ---- the table ----------------------------------------------------------------

const std::vector<std::string> FLASH_THEN_VERSION = {"flash", "A", "version"};
const std::vector<std::string> FLASH_TWICE = {"flash", "A", "flash", "A"};
const std::vector<std::string> EEPROM_THEN_FLASH = {"eeprom", "A", "flash", "A"};
const std::vector<std::string> RESET_VERSION_FLASH_START = {"reset", "version", "flash", "A", "start"};

struct SChain {
    const char* szName;
    const std::vector<std::string>* pChain;
    bool bVersion;
};
const SChain CHAINS[] = {
    {"FlashThenVersion", &FLASH_THEN_VERSION, true},
    {"FlashTwice", &FLASH_TWICE, false},
    {"EepromThenFlash", &EEPROM_THEN_FLASH, false},
    {"ResetVersionFlashStart", &RESET_VERSION_FLASH_START, true},
};

std::vector<STrustCase> Cases()
{
    std::vector<STrustCase> cases;
    auto add = [&cases](STrustCase c) { cases.push_back(std::move(c)); };

    // An "OK" before the end record: the board holds part of the image.
    for (int nLine : {1, 3, 10, 20}) {
        add({.strName = "EarlyOkAtLine" + std::to_string(nLine),
             .board = [nLine](CSimOptions& o) { o.m_nOkAfter = nLine; },
             .chain = {"connect", "flash", "A"},
             .nExit = 5,
             .strErrHas = "said \"OK\" after line " + std::to_string(nLine) + " of 21"});
    }
    add({.strName = "OkAtTheEndRecord", .board = [](CSimOptions& o) { o.m_nOkAfter = 21; },
         .chain = {"connect", "flash", "A"}});

    // Closed by a scheduler: the port must not take the number.
    for (int nFd : {0, 1, 2}) {
        add({.strName = "Closed" + std::string(nFd == 0 ? "Stdin" : nFd == 1 ? "Stdout" : "Stderr"),
             .chain = {"connect", "version", "flash", "A"}, .options = {"--verbose"}, .bProgramOnly = true,
             .nClosedFd = nFd});
    }

    // An application that prints a status line every 0.2 s and ignores "CON".
    auto chatty = [](CSimOptions& o) { o.m_nAppChatterMs = 200; };
    add({.strName = "ChattyApplicationConnect", .board = chatty, .chain = {"connect"}, .nExit = 3, .dTimeout = 2,
         .strErrHas = "kept sending \"app: status"});
    add({.strName = "ChattyApplicationVersion", .board = chatty, .chain = {"version"}, .nExit = 3, .dTimeout = 2,
         .strErrHas = "kept sending \"app: status"});
    add({.strName = "ChattyApplicationReset", .board = chatty, .chain = {"reset", "version"}, .strOut = VERSION_LINE});

    // Replies that never end.
    add({.strName = "EndlessVersionText", .board = [](CSimOptions& o) { o.m_eEndless = EEndlessReply::VERSION; },
         .chain = {"connect", "version"}, .nExit = 3, .dTimeout = 2, .strErrHas = "ZR-2.07-SIMZR-2.07-SIM"});
    add({.strName = "EndlessLineReply",
         .board = [](CSimOptions& o) { o.m_eEndless = EEndlessReply::LINE; o.m_nEndlessLine = 5; },
         .chain = {"connect", "flash", "A"}, .nExit = 3, .dTimeout = 2, .strErrHas = "kept sending \"???"});
    add({.strName = "EndlessPromptAnswer",
         .board = [](CSimOptions& o) { o.m_eEndless = EEndlessReply::PROMPT; o.m_bPromptWithBanner = false; },
         .chain = {"connect"}, .nExit = 3, .dTimeout = 2, .strErrHas = "kept sending \"\\r\\n\\r\\n"});

    // A prompt that comes after its answer, as USB adapters deliver it, and a
    // board that sends one byte at a time: every chain of two commands. At
    // the line's own pace the next answer arrives apart from the late prompt.
    for (int nGap : {0, 5, 16, 50, 100}) {
        for (const SChain& chain : CHAINS) {
            add({.strName = "PromptGap" + std::to_string(nGap) + "ms" + chain.szName,
                 .board = [nGap](CSimOptions& o) { o.m_nPromptGapMs = nGap; o.m_nBaud = 115200; },
                 .chain = *chain.pChain,
                 .dBound = 30, .strOut = chain.bVersion ? VERSION_LINE : ""});
        }
    }
    for (int nPace : {10, 100}) {
        for (const SChain& chain : CHAINS) {
            add({.strName = "ByteEvery" + std::to_string(nPace) + "ms" + chain.szName,
                 .board = [nPace](CSimOptions& o) { o.m_bSplit = true; o.m_nSplitGapMs = nPace; },
                 .chain = *chain.pChain, .dTimeout = 5, .dBound = 60,
                 .strOut = chain.bVersion ? VERSION_LINE : ""});
        }
    }

    // Files that are no regular file: refused at once, nothing on the line.
    add({.strName = "DevZeroCheck", .chain = {"check", "A"}, .nExit = 4, .eFile = EFile::DEV_ZERO,
         .strErrHas = "is a character device, not a regular file"});
    add({.strName = "DevZeroFlash", .chain = {"flash", "A"}, .nExit = 4, .eFile = EFile::DEV_ZERO});
    add({.strName = "FifoWithoutWriterCheck", .chain = {"check", "A"}, .nExit = 4, .eFile = EFile::FIFO,
         .strErrHas = "is a FIFO or pipe"});
    add({.strName = "FifoWithoutWriterFlash", .chain = {"flash", "A"}, .nExit = 4, .eFile = EFile::FIFO});
    add({.strName = "FifoWithWriterCheck", .chain = {"check", "A"}, .nExit = 4, .eFile = EFile::FIFO_WITH_WRITER});
    add({.strName = "FifoWithWriterFlash", .chain = {"flash", "A"}, .nExit = 4, .eFile = EFile::FIFO_WITH_WRITER});
    add({.strName = "PipeAsTheFile", .chain = {"flash", "A"}, .nExit = 4, .eFile = EFile::PIPE});

    // Standard output that cannot be written is a failure, one line on standard error.
    add({.strName = "FullStdoutVersion", .chain = {"connect", "version"}, .nExit = 6, .bProgramOnly = true,
         .bStdoutFull = true, .strErrHas = "version: standard output cannot be written (No space left on device)"});
    add({.strName = "FullStdoutJsonEvents", .chain = {"connect"}, .nExit = 6, .options = {"--json"},
         .bProgramOnly = true, .bStdoutFull = true, .strErrHas = "standard output cannot be written"});
    add({.strName = "FullStdoutHelp", .chain = {}, .nExit = 6, .options = {"--help"}, .bProgramOnly = true,
         .bStdoutFull = true});
    add({.strName = "FullStdoutUnusedByAFlash", .chain = {"connect", "flash", "A"}, .bProgramOnly = true,
         .bStdoutFull = true});

    // A board that ends its transfer with "OK>", "OK" CR LF ">" or "OK" alone:
    // an EEPROM download ends at once, as a flash download does.
    for (const auto& [pszName, eEnd] : {std::pair{"Gt", EOkEnd::GT}, std::pair{"CrLfGt", EOkEnd::CRLF_GT},
                                         std::pair{"Bare", EOkEnd::BARE}}) {
        add({.strName = std::string("OkEnd") + pszName + "EepromThenFlash",
             .board = [eEnd = eEnd](CSimOptions& o) { o.m_eOkEnd = eEnd; },
             .chain = {"connect", "eeprom", "A", "flash", "A"}, .dBound = 2.5});
    }

    // Output nobody reads holds nothing: not the board, the time-out, a
    // signal or the port. Data lost is exit 6 after the stall (5 s); what
    // standard error cannot deliver is dropped and the run ends as the
    // board made it.
    const struct {
        const char* szName;
        std::vector<std::string> options;
        int nUnread;
        int nExit;
        const char* szErrHas;
    } unread[] = {
        {"Plain", {}, UNREAD_STDOUT, 0, ""},
        {"Plain", {}, UNREAD_STDERR, 0, ""},
        {"Verbose", {"--verbose"}, UNREAD_STDOUT, 0, ""},
        {"Verbose", {"--verbose"}, UNREAD_STDERR, 0, ""},
        {"Json", {"--json"}, UNREAD_STDOUT, 6, "standard output cannot be written (nothing read it for 5 s)"},
        {"Json", {"--json"}, UNREAD_STDERR, 0, ""},
        {"Log", {"--verbose"}, UNREAD_LOG, 0, "could not be written whole (nothing read it for 5 s)"},
    };
    for (const auto& u : unread) {
        const char* szWhich = u.nUnread == UNREAD_STDOUT ? "Stdout" : u.nUnread == UNREAD_STDERR ? "Stderr" : "";
        add({.strName = std::string("Unread") + szWhich + u.szName + "Flash", .chain = {"connect", "flash", "A"},
             .nExit = u.nExit, .dBound = 8, .options = u.options, .bProgramOnly = true, .strErrHas = u.szErrHas,
             .nUnread = u.nUnread, .bImageAnyway = true});
    }
    add({.strName = "UnreadStdoutVersion", .chain = {"connect", "version"}, .nExit = 6, .dBound = 8,
         .bProgramOnly = true, .strErrHas = "quorvane-cli: standard output cannot be written (nothing read it for 5 s)",
         .nUnread = UNREAD_STDOUT});
    add({.strName = "UnreadOutputsTimeoutFires", .board = [](CSimOptions& o) { o.m_bDeaf = true; },
         .chain = {"connect"}, .nExit = 3, .dTimeout = 2, .dBound = 8, .options = {"--json", "--verbose"},
         .bProgramOnly = true, .nUnread = UNREAD_STDOUT | UNREAD_STDERR});
    add({.strName = "UnreadOutputsSigint", .board = [](CSimOptions& o) { o.m_bDeaf = true; }, .chain = {"connect"},
         .nExit = 130, .dTimeout = 30, .dBound = 1.5, .options = {"--json", "--verbose"}, .bProgramOnly = true,
         .nSignal = SIGINT, .nSignalAtMs = 500, .nUnread = UNREAD_STDOUT | UNREAD_STDERR});

    // A signal in the middle of a loop over a file or the board.
    add({.strName = "SigtermWhileAHugeFileIsChecked", .chain = {"check", "A"}, .nExit = 143, .dBound = 1.5,
         .eFile = EFile::HUGE, .bProgramOnly = true, .strErrHas = "interrupted (SIGTERM) while the file was read",
         .nSignal = SIGTERM, .nSignalAtMs = 300});
    add({.strName = "SighupWhileADeadBoardIsReset", .board = [](CSimOptions& o) { o.m_bDeaf = true; },
         .chain = {"reset"}, .nExit = 129, .dBound = 1.5, .bProgramOnly = true,
         .strErrHas = "interrupted (SIGHUP) while resetting the board", .nSignal = SIGHUP, .nSignalAtMs = 350});

    // Boards that fall silent: the time-out, not a hang.
    add({.strName = "DeadBoardConnect", .board = [](CSimOptions& o) { o.m_bDeaf = true; }, .chain = {"connect"},
         .nExit = 3, .dTimeout = 2});
    add({.strName = "DeadBoardReset", .board = [](CSimOptions& o) { o.m_bDeaf = true; }, .chain = {"reset"},
         .nExit = 3, .dTimeout = 2, .strErrHas = "no bootloader banner after 5 reset frames"});
    add({.strName = "SilentAfterLine5", .board = [](CSimOptions& o) { o.m_nSilentAfter = 5; },
         .chain = {"connect", "flash", "A"}, .nExit = 3, .dTimeout = 2,
         .strErrHas = "while waiting for the answer to line 6 of 21"});

    // A file changed under the run, at three moments: after its check and
    // before the download counts it; while its first 64 KiB go out; while its
    // last go out. The board gets the file as it was checked, or the run ends
    // with exit 4 before a changed byte is sent: never a line spliced of old
    // and new text (the wire check below), never a wrong image with exit 0.
    const struct {
        const char* szName;
        EFileChange eChange;
        int nExitAfterCheck;
        int nExitInFirstBlock;
    } CHANGES[] = {
        {"Overwritten", EFileChange::OVERWRITTEN_WHILE_SENT, 4, 4},
        {"Rewritten", EFileChange::REWRITTEN_WHILE_SENT, 4, 4},
        {"Truncated", EFileChange::TRUNCATED_WHILE_SENT, 4, 4},
        {"Grown", EFileChange::GROWN_WHILE_SENT, 4, 0},
        {"RenamedOver", EFileChange::RENAMED_OVER_WHILE_SENT, 0, 0},
    };
    const std::size_t nChangingText = MakeImage(CHANGING_IMAGE_BYTES, 5).strText.size();
    for (const auto& change : CHANGES) {
        const std::string strName = std::string("File") + change.szName;
        add({.strName = strName + "AfterItsCheck", .chain = {"reset", "flash", "A"},
             .nExit = change.nExitAfterCheck, .dBound = 30,
             .strErrHas = change.nExitAfterCheck ? "has changed since it was checked; nothing sent" : "",
             .nImageBytes = CHANGING_IMAGE_BYTES, .eChange = change.eChange, .nChangeAtBytes = 1});
        add({.strName = strName + "InItsFirstBlock", .chain = {"connect", "flash", "A"},
             .nExit = change.nExitInFirstBlock, .dBound = 30,
             // 1489 lines of 44 bytes fill the first block; the next one reaches into the second.
             .strErrHas = change.nExitInFirstBlock ? "changed while it was sent; nothing after line 1489 went out" : "",
             .nImageBytes = CHANGING_IMAGE_BYTES, .eChange = change.eChange, .nChangeAtBytes = 2000});
        add({.strName = strName + "InItsLastBlock", .chain = {"connect", "flash", "A"}, .dBound = 30,
             .nImageBytes = CHANGING_IMAGE_BYTES, .eChange = change.eChange, .nChangeAtBytes = nChangingText - 2000});
    }
    return cases;
}

std::vector<STrustRun> Runs()
{
    std::vector<STrustRun> runs;
    for (const STrustCase& c : Cases()) {
        runs.push_back({c, EMode::PROGRAM});
        if (!c.bProgramOnly)
            runs.push_back({c, EMode::IN_PROCESS});
    }
    return runs;
}

// ---- the file a case gives the tool ------------------------------------------------

class CCaseFile {
public:
    CCaseFile(EFile eFile, const SHexImage& image, const std::string& strTag)
    {
        const std::string strBase = "/tmp/qv_trust_" + std::to_string(getpid()) + "_" + strTag;
        switch (eFile) {
        case EFile::IMAGE: {
            m_strPath = strBase + ".hex";
            FILE* pFile = std::fopen(m_strPath.c_str(), "wb");
            std::fwrite(image.strText.data(), 1, image.strText.size(), pFile);
            std::fclose(pFile);
            break;
        }
        case EFile::DEV_ZERO: m_strPath = "/dev/zero"; break;
        case EFile::HUGE: {
            m_strPath = strBase + ".hex";
            const int nFd = open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (nFd >= 0) {
                if (ftruncate(nFd, HUGE_FILE_BYTES) != 0) {
                    // A file system without sparse files: the case then reads a short file.
                }
                close(nFd);
            }
            m_bRemove = true;
            break;
        }
        case EFile::FIFO:
        case EFile::FIFO_WITH_WRITER:
            m_strPath = strBase + ".fifo";
            mkfifo(m_strPath.c_str(), 0600);
            m_bRemove = true;
            if (eFile == EFile::FIFO_WITH_WRITER)
                m_writer = std::thread([this, strText = image.strText] { Feed(strText); });
            break;
        case EFile::PIPE: {
            // Inherited by the program: no close-on-exec.
            int fds[2];
            if (pipe(fds) == 0) {
                m_nPipeRead = fds[0];
                const ssize_t n = write(fds[1], image.strText.data(), image.strText.size());
                (void)n;
                close(fds[1]);
            }
            m_strPath = "/dev/fd/" + std::to_string(m_nPipeRead);
            break;
        }
        }
        if (eFile == EFile::IMAGE)
            m_bRemove = true;
    }
    ~CCaseFile()
    {
        if (m_writer.joinable()) {
            // A writer still blocked in its open is let go by a reader.
            const int nFd = open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_writer.join();
            if (nFd >= 0)
                close(nFd);
        }
        if (m_nPipeRead >= 0)
            close(m_nPipeRead);
        if (m_bRemove)
            std::remove(m_strPath.c_str());
    }
    const std::string& Path() const { return m_strPath; }

private:
    void Feed(const std::string& strText)
    {
        // The reader that only looks and goes is EPIPE here, not a signal.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int nFd = open(m_strPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (nFd < 0)
            return;
        const ssize_t n = write(nFd, strText.data(), strText.size());
        (void)n;
        close(nFd);
    }

    std::string m_strPath;
    bool m_bRemove = false;
    int m_nPipeRead = -1;
    std::thread m_writer;
};

// A FIFO that the test holds open for reading and never reads, full before
// the program starts: the first byte the program writes to it has to wait.
class CUnreadFifo {
public:
    explicit CUnreadFifo(const std::string& strTag)
        : m_strPath("/tmp/qv_trust_" + std::to_string(getpid()) + "_" + strTag + ".fifo")
    {
        std::remove(m_strPath.c_str());
        mkfifo(m_strPath.c_str(), 0600);
        m_nReader = open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int nWriter = open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (nWriter >= 0) {
            fcntl(nWriter, F_SETPIPE_SZ, 4096);
            const std::string strFill(4096, '#');
            while (write(nWriter, strFill.data(), strFill.size()) > 0) {
            }
            close(nWriter);
        }
    }
    ~CUnreadFifo()
    {
        if (m_nReader >= 0)
            close(m_nReader);
        std::remove(m_strPath.c_str());
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    int m_nReader = -1;
};

bool ExclusiveFlagSet(const std::string& strPath)
{
    // As root the open succeeds even while the flag is set: it can be asked.
    const int nFd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return true;
    int nExclusive = 0;
    const bool bSet = ioctl(nFd, TIOCGEXCL, &nExclusive) != 0 || nExclusive != 0;
    const bool bLocked = flock(nFd, LOCK_EX | LOCK_NB) != 0;
    close(nFd);
    return bSet || bLocked;
}

// ---- running one case ----------------------------------------------------------------

std::vector<std::string> Arguments(const STrustCase& c, const std::string& strPort, const std::string& strFile)
{
    char szTimeout[32];
    std::snprintf(szTimeout, sizeof szTimeout, "%g", c.dTimeout);
    std::vector<std::string> args = {"--port", strPort, "--timeout", szTimeout};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& strWord : c.chain)
        args.push_back(strWord == "A" ? strFile : strWord);
    return args;
}

bool Has(const std::vector<std::string>& chain, const char* szWord)
{
    return std::find(chain.begin(), chain.end(), szWord) != chain.end();
}

struct SOutcome {
    int nExit = -1;
    std::string strDescribed;
    double dSeconds = 0.0;
    std::string strOut;
    std::string strErr;
};

// quorvane-cli as a child process: standard input on /dev/null, output and
// error read here unless io says otherwise; nSignal (when not 0) sent once,
// signalAt after the start; killed at the limit and then hung.
const SChildExit& RunCli(CChildProcess& cli, const std::vector<std::string>& args, const SChildOptions& io,
                         int nSignal, std::chrono::milliseconds signalAt, std::chrono::milliseconds limit)
{
    std::vector<std::string> full = args;
    full.insert(full.begin(), QV_CLI_BINARY);
    if (!cli.Start(full, io)) {
        ADD_FAILURE() << cli.Error();
        return cli.Exit();
    }
    const auto tpStart = Clock::now();
    bool bSignalled = false;
    return cli.Finish(limit, [&] {
        if (nSignal != 0 && !bSignalled && Clock::now() - tpStart >= signalAt) {
            cli.Signal(nSignal);
            bSignalled = true;
        }
    });
}

SOutcome RunProgram(const STrustCase& c, std::vector<std::string> args)
{
    SChildOptions io;
    std::unique_ptr<CUnreadFifo> pOut, pErr, pLog;
    if (c.nUnread & UNREAD_STDOUT) {
        pOut = std::make_unique<CUnreadFifo>(c.strName + "_out");
        io.out = {EChildIo::FILE, pOut->Path()};
    }
    if (c.nUnread & UNREAD_STDERR) {
        pErr = std::make_unique<CUnreadFifo>(c.strName + "_err");
        io.err = {EChildIo::FILE, pErr->Path()};
    }
    if (c.nUnread & UNREAD_LOG) {
        pLog = std::make_unique<CUnreadFifo>(c.strName + "_log");
        args.insert(args.begin(), {"--log", pLog->Path()});
    }
    if (c.bStdoutFull)
        io.out = {EChildIo::FILE, "/dev/full"};
    if (c.nClosedFd == 0)
        io.in.eIo = EChildIo::CLOSED;
    else if (c.nClosedFd == 1)
        io.out.eIo = EChildIo::CLOSED;
    else if (c.nClosedFd == 2)
        io.err.eIo = EChildIo::CLOSED;
    const auto limit =
        std::chrono::milliseconds(static_cast<int>(1000 * (c.dBound > 0 ? c.dBound : c.dTimeout + 1))) + 30s;
    CChildProcess cli;
    const SChildExit& result = RunCli(cli, args, io, c.nSignal, std::chrono::milliseconds(c.nSignalAtMs), limit);
    return {result.bEnded && !result.bHung && result.nSignal == 0 ? result.nExitCode : -1, result.Describe(),
            result.dSeconds, cli.Out(), cli.Err()};
}

SOutcome RunInProcess(const std::vector<std::string>& args)
{
    std::vector<const char*> argv = {"quorvane-cli"};
    for (const std::string& strArg : args)
        argv.push_back(strArg.c_str());
    CCliOptions options;
    std::string strError;
    SOutcome outcome;
    if (ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, strError) != ECliParse::RUN) {
        outcome.strDescribed = "usage: " + strError;
        return outcome;
    }
    ResetOutputError();
    const auto tpStart = Clock::now();
    outcome.nExit = RunCliChain(options);
    outcome.dSeconds = std::chrono::duration<double>(Clock::now() - tpStart).count();
    outcome.strDescribed = "exit " + std::to_string(outcome.nExit);
    return outcome;
}

class CliTrustTest : public ::testing::TestWithParam<STrustRun> {};

TEST_P(CliTrustTest, ExitCodeTimeWireAndImageAreAsPromised)
{
    const STrustCase& c = GetParam().c;
    const bool bProgram = GetParam().eMode == EMode::PROGRAM;
    const SHexImage image = MakeImage(c.nImageBytes, 5);

    CSimOptions simOptions;
    if (c.board)
        c.board(simOptions);
    CBackplaneSim sim(simOptions, [](const std::string&) {});
    std::string strError;
    ASSERT_TRUE(sim.Start(strError)) << strError;
    const std::string strTag = c.strName + (bProgram ? "_program" : "_inprocess");
    std::unique_ptr<CCaseFile> pFile;
    std::unique_ptr<CChangingHexFile> pChanging;
    if (c.eChange != EFileChange::NONE)
        pChanging = std::make_unique<CChangingHexFile>(strTag, image, MakeImage(c.nImageBytes, 6), c.eChange);
    else
        pFile = std::make_unique<CCaseFile>(c.eFile, image, strTag);

    // The change, made as soon as the board has had its bytes.
    std::atomic<bool> bRunEnded{false};
    std::thread changer;
    if (pChanging) {
        changer = std::thread([&] {
            while (!bRunEnded && sim.ReceivedCount() < c.nChangeAtBytes)
                std::this_thread::sleep_for(200us);
            pChanging->ChangeNow();
        });
    }
    const std::vector<std::string> args = Arguments(c, sim.SlavePath(), pChanging ? pChanging->Path() : pFile->Path());
    const SOutcome outcome = bProgram ? RunProgram(c, args) : RunInProcess(args);
    bRunEnded = true;
    if (changer.joinable())
        changer.join();
    const std::string strReceived = sim.Received();
    const bool bPortHeld = ExclusiveFlagSet(sim.SlavePath());
    sim.Stop();

    SCOPED_TRACE(outcome.strErr);
    EXPECT_EQ("exit " + std::to_string(c.nExit), outcome.strDescribed);
    const double dBound = c.dBound > 0 ? c.dBound : c.dTimeout + 1.0;
    EXPECT_LE(outcome.dSeconds, dBound) << "took longer than its bound";
    EXPECT_EQ(DialogueProblem(strReceived, image.strText, 0), "") << "something else than the dialogue on the line";
    EXPECT_FALSE(bPortHeld) << "the port was left exclusive or locked";
    if (c.bImageAnyway) {
        EXPECT_TRUE(sim.FlashDump() == image.data) << "the board does not have the whole image";
    }
    if (outcome.nExit == 0 && Has(c.chain, "flash")) {
        EXPECT_TRUE(sim.FlashDump() == image.data) << "exit 0 with a flash image that differs from the file";
    }
    if (outcome.nExit == 0 && Has(c.chain, "eeprom")) {
        EXPECT_TRUE(sim.EepromDump() == image.data) << "exit 0 with an EEPROM image that differs from the file";
    }
    if (c.eFile != EFile::IMAGE) {
        EXPECT_EQ(strReceived, "") << "a file that is no regular file, and yet the port was used";
    }
    if (bProgram && !c.strErrHas.empty()) {
        EXPECT_NE(outcome.strErr.find(c.strErrHas), std::string::npos) << "standard error lacks: " << c.strErrHas;
    }
    if (bProgram && c.strOut != "-" && c.nClosedFd != 1 && !c.bStdoutFull) {
        EXPECT_EQ(outcome.strOut, c.strOut);
    }
    if (bProgram && c.nExit != 0 && c.nClosedFd != 2 && (c.nUnread & UNREAD_STDERR) == 0) {
        // One failure line, naming the program, in words for people: not the
        // engine's action text ("(- Programming flash 308)").
        EXPECT_NE(outcome.strErr.find("quorvane-cli: "), std::string::npos);
        EXPECT_EQ(outcome.strErr.find(" (- "), std::string::npos) << outcome.strErr;
    }
    std::printf("[ trust    ] %s (%s): %s in %.2f s, %zu bytes on the line\n", c.strName.c_str(),
                bProgram ? "program" : "in process", outcome.strDescribed.c_str(), outcome.dSeconds,
                strReceived.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTrustTest, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<STrustRun>& info) {
                             return info.param.c.strName +
                                    (info.param.eMode == EMode::PROGRAM ? "_Program" : "_InProcess");
                         });

// The board's work done, the port is let go at once, however long the
// output still waits for a reader that does not read.
TEST(CliOutputTest, ThePortIsFreeWhileTheOutputStillWaitsForItsReader)
{
    const SHexImage image = MakeImage(IMAGE_BYTES, 5);
    CBackplaneSim sim(CSimOptions(), [](const std::string&) {});
    std::string strError;
    ASSERT_TRUE(sim.Start(strError)) << strError;
    CCaseFile file(EFile::IMAGE, image, "port_free");
    CUnreadFifo out("port_free_out");
    SChildOptions io;
    io.out = {EChildIo::FILE, out.Path()};
    CChildProcess cli;
    ASSERT_TRUE(cli.Start({QV_CLI_BINARY, "--port", sim.SlavePath(), "--json", "connect", "flash", file.Path()}, io))
        << cli.Error();
    bool bFreeWhileRunning = false;
    const auto deadline = Clock::now() + 4s;
    while (!bFreeWhileRunning && Clock::now() < deadline && cli.Poll(10ms))
        bFreeWhileRunning = sim.FlashDump() == image.data && !ExclusiveFlagSet(sim.SlavePath());
    EXPECT_TRUE(bFreeWhileRunning) << "the port was not free while the tool waited for its reader";
    const SChildExit& result = cli.Finish(10s);
    EXPECT_TRUE(result.Exited(6)) << result.Describe() << "\n" << cli.Err();
    sim.Stop();
}

// ---- signals at fifty moments of a download ------------------------------------------

constexpr int SIGNAL_GROUPS = 5;
constexpr int MOMENTS_PER_GROUP = 10;
constexpr std::size_t SIGNAL_IMAGE_BYTES = 4000;  // about a second at 115200 baud
constexpr auto LATEST_MOMENT = 1300ms;

class CliSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CliSignalTest, EveryMomentOfADownloadEndsCleanly)
{
    const int nGroup = GetParam();
    std::mt19937 random(1000 + nGroup);
    std::uniform_int_distribution<int> moment(0, static_cast<int>(LATEST_MOMENT.count()));
    const SHexImage image = MakeImage(SIGNAL_IMAGE_BYTES, 9);
    CCaseFile file(EFile::IMAGE, image, "signals_" + std::to_string(nGroup));
    static const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    double dSlowest = 0.0;

    for (int i = 0; i < MOMENTS_PER_GROUP; ++i) {
        const int nSignal = SIGNALS[(nGroup * MOMENTS_PER_GROUP + i) % 3];
        const int nAtMs = moment(random);
        SCOPED_TRACE("signal " + std::to_string(nSignal) + " at " + std::to_string(nAtMs) + " ms");
        CSimOptions simOptions;
        simOptions.m_nBaud = 115200;
        CBackplaneSim sim(simOptions, [](const std::string&) {});
        std::string strError;
        ASSERT_TRUE(sim.Start(strError)) << strError;

        CChildProcess cli;
        const SChildExit& result = RunCli(
            cli, {"--port", sim.SlavePath(), "--timeout", "5", "--progress", "none", "connect", "flash", file.Path()},
            SChildOptions(), nSignal, std::chrono::milliseconds(nAtMs), 30s);
        const std::string strReceived = sim.Received();

        ASSERT_FALSE(result.bHung) << cli.Err();
        EXPECT_EQ(DialogueProblem(strReceived, image.strText, 0), "");
        if (result.nSignal != 0) {
            // Only before its handlers exist, and then it has touched nothing.
            EXPECT_EQ(result.nSignal, nSignal);
            EXPECT_EQ(strReceived, "") << "killed by the signal after it had used the port";
        } else if (result.nExitCode == 0) {
            EXPECT_TRUE(sim.FlashDump() == image.data) << "exit 0 with an image that differs from the file";
        } else {
            EXPECT_EQ(result.nExitCode, 128 + nSignal) << cli.Err();
            EXPECT_NE(cli.Err().find("interrupted (SIG"), std::string::npos) << cli.Err();
        }
        if (result.dAfterSignal >= 0) {
            EXPECT_LT(result.dAfterSignal, 1.0) << "slow to stop after the signal";
            dSlowest = std::max(dSlowest, result.dAfterSignal);
        }
        EXPECT_FALSE(ExclusiveFlagSet(sim.SlavePath())) << "the port was left exclusive or locked";
        std::printf("[ signal   ] %d at %4d ms: %s, %.1f ms after the signal\n", nSignal, nAtMs,
                    result.Describe().c_str(), 1000 * result.dAfterSignal);
        sim.Stop();
    }
    std::printf("[ signal   ] group %d: slowest end %.1f ms after its signal\n", nGroup, 1000 * dSlowest);
}

INSTANTIATE_TEST_SUITE_P(Moments, CliSignalTest, ::testing::Range(0, SIGNAL_GROUPS));

}  // namespace
