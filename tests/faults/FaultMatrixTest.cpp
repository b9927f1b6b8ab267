// The fault matrix: one table of what can go wrong on the line, at the board
// and with the file, each run twice against the simulated backplane - through
// the engine in this process, and through quorvane-cli - in each of the
// engine's two paces, and checked for the
// end state and status the rules give, the command-line exit code, bounded
// receive memory, and above all: never "Ready" with an image in the board that
// differs from the file. Crashes and leaks show in the sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "BackplaneSim.h"
#include "ChildProcess.h"
#include "DialogueCheck.h"
#include "FaultFiles.h"
#include "FaultRelay.h"
#include "LogTextModel.h"
#include "ProgrammerHost.h"
#include "ProgrammerProbe.h"

using namespace std::chrono_literals;

namespace {

enum class EEnd { READY, ERROR };

struct SFaultCase {
    const char* pszName;
    void (*pfnBoard)(CSimOptions&);
    EFileChange eFile = EFileChange::NONE;
    int nSecondImage = 0;  // 1: a longer image, 2: one without its end record, 3: other data of the same size
    bool bFlood = false;   // random bytes while the programmer waits for a command
    bool bDirect = false;  // the programmer on the board's own pty: a hang-up takes its device away
    EEnd eEnd = EEnd::READY;
    int nStatus = PROG_STATUS_READY;
    int eCause = PROG_CAUSE_NONE;
    int nCliExit = 0;
    bool bConnectDuring = false;  // the operator presses "Connect" mid-transfer (the engine's run only)
    bool bLateChange = false;     // the file changes when its last block is being sent, not its first
};

constexpr std::size_t IMAGE_BYTES = 160;        // 10 data records and the end record
// Just over one of the reader's digest blocks (64 KiB of text): a change made
// while the first is sent is found when the second is read.
constexpr std::size_t LARGE_IMAGE_BYTES = 24000;
constexpr int CHANGE_AT_LINE = 20;
constexpr int LATE_CHANGE_BEFORE_END = 3;  // lines before the end: in the last block
constexpr std::size_t FLOOD_BYTES = 96 * 1024;
// The engine's wait limits in this test, shorter than an operator's: a board
// that stops answering must end the download in Error within them.
constexpr int SILENCE_STEPS = 1500;
constexpr int PROGRESS_STEPS = 4500;

void NoFault(CSimOptions&) {}

const SFaultCase CASES[] = {
    {"SilentAfterThreeLines", [](CSimOptions& o) { o.m_nSilentAfter = 3; }, EFileChange::NONE, 0, false, false,
     EEnd::ERROR, PROG_STATUS_ERR_NO_RESPONSE, PROG_CAUSE_NO_RESPONSE, 3},
    {"ReplyToLineFourDropped", [](CSimOptions& o) { o.m_setDropReply = {4}; }, EFileChange::NONE, 0, false, false,
     EEnd::ERROR, PROG_STATUS_ERR_NO_RESPONSE, PROG_CAUSE_NO_RESPONSE, 3},
    {"ErrorCharB", [](CSimOptions& o) { o.m_mapReplyChar[5] = 'B'; }, EFileChange::NONE, 0, false, false, EEnd::ERROR,
     PROG_STATUS_ERR_INV_RESPONSE, PROG_CAUSE_BOARD_ERROR, 5},
    {"ErrorCharC", [](CSimOptions& o) { o.m_mapReplyChar[5] = 'C'; }, EFileChange::NONE, 0, false, false, EEnd::ERROR,
     PROG_STATUS_ERR_INV_CSUM, PROG_CAUSE_BOARD_ERROR, 5},
    {"ErrorCharP", [](CSimOptions& o) { o.m_mapReplyChar[5] = 'P'; }, EFileChange::NONE, 0, false, false, EEnd::ERROR,
     PROG_STATUS_ERR_RCVD_ERROR, PROG_CAUSE_BOARD_ERROR, 5},
    // A prompt before "OK": the board left the transfer without confirming it.
    {"PromptBeforeOk", [](CSimOptions& o) { o.m_mapReplyChar[5] = '>'; }, EFileChange::NONE, 0, false, false,
     EEnd::ERROR, PROG_STATUS_ERROR, PROG_CAUSE_LEFT_TRANSFER, 5},
    {"NoiseBetweenReplies", [](CSimOptions& o) { o.m_bNoise = true; }},
    {"NulBytesBetweenReplies", [](CSimOptions& o) { o.m_bNul = true; }},
    {"RepliesSplitIntoSingleBytes", [](CSimOptions& o) { o.m_bSplit = true; }},
    {"RestartAfterLineFour", [](CSimOptions& o) { o.m_nRestartAfter = 4; }, EFileChange::NONE, 0, false, false,
     EEnd::ERROR, PROG_STATUS_ERROR, PROG_CAUSE_BOARD_RESTARTED, 5},
    // quorvane-cli: a port that failed in use is exit 2, a file changed while sent exit 4.
    {"CablePulledAfterLineFour", [](CSimOptions& o) { o.m_nHangupAfter = 4; }, EFileChange::NONE, 0, false, true,
     EEnd::ERROR, PROG_STATUS_ERR_COMPORT, PROG_CAUSE_DEVICE_GONE, 2},
    {"FloodWhileWaitingForACommand", NoFault, EFileChange::NONE, 0, true},
    // A FIFO in place of the file is refused before anything reaches the board,
    // whatever its writer does with the path meanwhile: only regular files are sent.
    {"FifoReplacedByALongerFile", NoFault, EFileChange::REPLACED_AFTER_COUNT, 1, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE, 4},
    {"FifoReplacedByAFileWithoutEndRecord", NoFault, EFileChange::REPLACED_AFTER_COUNT, 2, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE, 4},
    {"FifoRemovedByItsWriter", NoFault, EFileChange::GONE_AFTER_COUNT, 0, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE, 4},
    {"FileDeletedWhileSent", NoFault, EFileChange::DELETED_WHILE_SENT},
    // "CON" would land in front of a HEX line, which a lenient board takes as a
    // comment: the engine does not send it, and the download goes on to its end.
    {"ConnectRequestDuringTransfer", NoFault, EFileChange::NONE, 0, false, false, EEnd::READY, PROG_STATUS_READY,
     PROG_CAUSE_NONE, 0, true},
    // Part of the old image and part of the new one must never pass for either,
    // nor go out as one line: the board gets the file as it was counted, or
    // the download ends before a changed byte is sent.
    {"FileRewrittenInPlaceWhileSent", NoFault, EFileChange::REWRITTEN_WHILE_SENT, 3, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE_CHANGED, 4},
    {"FileOverwrittenInPlaceWhileSent", NoFault, EFileChange::OVERWRITTEN_WHILE_SENT, 3, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE_CHANGED, 4},
    {"FileTruncatedWhileSent", NoFault, EFileChange::TRUNCATED_WHILE_SENT, 0, false, false, EEnd::ERROR,
     PROG_STATUS_ERROR, PROG_CAUSE_FILE_CHANGED, 4},
    {"FileGrownWhileSent", NoFault, EFileChange::GROWN_WHILE_SENT, 3},
    {"FileRenamedOverWhileSent", NoFault, EFileChange::RENAMED_OVER_WHILE_SENT, 3},
    // Once its last block is read, the board gets it whole whatever happens to it.
    {"FileOverwrittenInItsLastBlock", NoFault, EFileChange::OVERWRITTEN_WHILE_SENT, 3, false, false, EEnd::READY,
     PROG_STATUS_READY, PROG_CAUSE_NONE, 0, false, true},
    {"FileTruncatedInItsLastBlock", NoFault, EFileChange::TRUNCATED_WHILE_SENT, 0, false, false, EEnd::READY,
     PROG_STATUS_READY, PROG_CAUSE_NONE, 0, false, true},
};

// The case's name in test listings, instead of its bytes.
void PrintTo(const SFaultCase& c, std::ostream* pOut) { *pOut << c.pszName; }

bool IsLarge(const SFaultCase& c)
{
    return c.eFile != EFileChange::NONE && c.eFile != EFileChange::REPLACED_AFTER_COUNT &&
           c.eFile != EFileChange::GONE_AFTER_COUNT;
}

SHexImage FirstImage(const SFaultCase& c) { return MakeImage(IsLarge(c) ? LARGE_IMAGE_BYTES : IMAGE_BYTES, 11); }

int ChangeAtLine(const SFaultCase& c)
{
    return c.bLateChange ? FirstImage(c).nLines - LATE_CHANGE_BEFORE_END : CHANGE_AT_LINE;
}

SHexImage SecondImage(const SFaultCase& c)
{
    switch (c.nSecondImage) {
    case 1: return MakeImage(2 * IMAGE_BYTES, 22);
    case 2: return MakeImage(IMAGE_BYTES, 22, false);
    case 3: return MakeImage(LARGE_IMAGE_BYTES, 33);
    default: return FirstImage(c);
    }
}

std::string Flood()
{
    std::mt19937 random(7);
    std::string strFlood(FLOOD_BYTES, '\0');
    for (char& c : strFlood)
        c = static_cast<char>(random() & 0xFF);
    return strFlood;
}

std::unique_ptr<CBackplaneSim> StartBoard(const SFaultCase& c)
{
    CSimOptions options;
    c.pfnBoard(options);
    auto pSim = std::make_unique<CBackplaneSim>(options, [](const std::string&) {});
    std::string strError;
    if (!pSim->Start(strError))
        ADD_FAILURE() << strError;
    return pSim;
}

const char* EndName(EEnd e) { return e == EEnd::READY ? "Ready" : "Error"; }

// A case, and the engine's pace: reply-driven or tick-paced.
class FaultMatrixTest : public ::testing::TestWithParam<std::tuple<SFaultCase, bool>> {
protected:
    // The engine in this process; the test's thread is its GUI thread.
    void RunEngine(const SFaultCase& c);
    // quorvane-cli against a fresh board.
    void RunCli(const SFaultCase& c);

    bool Pump(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout)
    {
        return m_gui.PumpUntil([&] {
            m_nMaxRx = std::max(m_nMaxRx, CProgrammerProbe::GetRxBuffer(*m_pProg).size());
            return fnDone();
        }, timeout);
    }

    bool ReplyDriven() const { return std::get<1>(GetParam()); }

    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    // The engine as a front end runs it; m_pProg is its programmer.
    std::unique_ptr<CProgrammerHost> m_pHost;
    CProgrammer* m_pProg = nullptr;
    std::size_t m_nMaxRx = 0;
};

void FaultMatrixTest::RunEngine(const SFaultCase& c)
{
    std::unique_ptr<CBackplaneSim> pSim = StartBoard(c);
    std::unique_ptr<CFaultRelay> pRelay;
    if (!c.bDirect) {
        pRelay = std::make_unique<CFaultRelay>();
        ASSERT_TRUE(pRelay->Attach(pSim->SlavePath()));
    }
    CChangingHexFile file(std::string(c.pszName) + "_engine", FirstImage(c), SecondImage(c), c.eFile);

    m_pHost = std::make_unique<CProgrammerHost>(m_gui, &m_log);
    m_pProg = &m_pHost->Programmer();
    m_pProg->SetWaitLimits(SILENCE_STEPS, PROGRESS_STEPS);
    m_pProg->SetReplyDriven(ReplyDriven());
    const std::string strPort = pRelay ? pRelay->PortPath() : pSim->SlavePath();
    ASSERT_EQ(1, m_pHost->OpenPort(FromUtf8(strPort)));

    m_pProg->Command(PROG_CMD_CONNECT, u"");
    m_pProg->ConnectToBootloader();
    ASSERT_TRUE(Pump([&] { return m_pProg->GetState() == PROG_STATE_WAIT_FOR_COMMAND; }, 5s)) << ToUtf8(m_log.Text());

    if (c.bFlood) {
        pRelay->Inject(Flood());
        Pump([&] { return pRelay->PendingToProgrammer() == 0; }, 20s);
        // Until the programmer has read it all: the flood's tail after the
        // download command would be scanned as the answer to "fF" (a ">" in
        // it is a refusal). Its echo in the log stops growing then.
        std::size_t nLogSize = 0;
        auto tpSteady = std::chrono::steady_clock::now();
        Pump([&] {
            const std::size_t nNow = m_log.Text().size();
            if (nNow != nLogSize) {
                nLogSize = nNow;
                tpSteady = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - tpSteady > 300ms;
        }, 20s);
        EXPECT_EQ(PROG_STATE_WAIT_FOR_COMMAND, m_pProg->GetState()) << "the flood moved the machine";
    }

    SHostMark mark;
    m_pHost->Give(PROG_CMD_DOWNLOAD_FLASH, FromUtf8(file.Path()), mark);
    if (IsLarge(c)) {
        ASSERT_TRUE(Pump([&] { return m_pProg->GetLinesSent() >= ChangeAtLine(c); }, 20s));
        file.ChangeNow();
    }
    if (c.bConnectDuring) {
        ASSERT_TRUE(Pump([&] { return m_pProg->GetLinesSent() >= 3; }, 10s));
        m_pProg->ConnectToBootloader();
        EXPECT_NE(std::string::npos, ToUtf8(m_log.Text()).find("Connect request not sent: a download is running."));
    }
    // An end is notified after its log line is in.
    auto ended = [&] { return m_pHost->CommandEnd(mark) != EHostEnd::RUNNING; };
    // No download is left waiting: each ends, at the latest when the board has
    // been silent for the limit.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Pump(ended, 20s)) << "no end in 20 s; state " << m_pProg->GetState();
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(SILENCE_STEPS) + 8s);
    EXPECT_EQ(c.eEnd == EEnd::READY ? PROG_STATE_WAIT_FOR_COMMAND : PROG_STATE_ERROR, m_pProg->GetState());
    EXPECT_EQ(c.nStatus, m_pProg->GetStatus());
    const SProgFailure failure = m_pProg->GetLastFailure();
    if (c.eEnd == EEnd::ERROR) {
        EXPECT_EQ(ProgCauseName(c.eCause), std::string(ProgCauseName(failure.eCause))) << failure.strMessage;
        EXPECT_NE(std::string::npos, ToUtf8(m_log.Text()).find("Error: " + failure.strMessage))
            << "the log says what failed";
    }
    EXPECT_LE(m_nMaxRx, CProgrammer::RX_BUFFER_LIMIT);

    if (IsLarge(c)) {
        EXPECT_EQ(DialogueProblem(pSim->Received(), FirstImage(c).strText, 0), "") << "a line not of the counted file";
    }
    const bool bReady = m_pProg->GetState() == PROG_STATE_WAIT_FOR_COMMAND && m_pProg->GetStatus() == PROG_STATUS_READY;
    if (bReady) {
        EXPECT_TRUE(pSim->FlashDump() == file.Final().data) << "\"Ready\" with an image that differs from the file";
    }
    if (c.bFlood) {
        EXPECT_LE(m_log.GetLineCount(), 501);
    }
    std::printf("[ engine   ] %s: state %d, status %d, %d of %d lines, progress %d%%, receive buffer at most %zu, "
                "log %zu characters\n",
                c.pszName, m_pProg->GetState(), m_pProg->GetStatus(), m_pProg->GetLinesSent(),
                m_pProg->GetLinesTotal(), m_pProg->GetProgressPercent(), m_nMaxRx, m_log.Text().size());

    // Shut down in the middle of whatever is left, as an operator closing the tool would.
    m_pHost.reset();
    m_pProg = nullptr;
}

void FaultMatrixTest::RunCli(const SFaultCase& c)
{
    std::unique_ptr<CBackplaneSim> pSim = StartBoard(c);
    std::unique_ptr<CFaultRelay> pRelay;
    if (!c.bDirect) {
        pRelay = std::make_unique<CFaultRelay>();
        ASSERT_TRUE(pRelay->Attach(pSim->SlavePath()));
        if (c.bFlood)
            pRelay->InjectOnNextFromProgrammer(Flood());
    }
    CChangingHexFile file(std::string(c.pszName) + "_cli", FirstImage(c), SecondImage(c), c.eFile);
    const std::string strPort = pRelay ? pRelay->PortPath() : pSim->SlavePath();
    const std::size_t nChangeAtBytes =
        static_cast<std::size_t>(ChangeAtLine(c)) * FirstImage(c).strText.size() / FirstImage(c).nLines;

    // Its standard output and error in one, in order, for the failure message.
    SChildOptions io;
    io.err.eIo = EChildIo::STDOUT;
    CChildProcess cli;
    std::vector<std::string> args{QV_CLI_BINARY, "--port", strPort, "--timeout", "2", "--quiet", "--progress", "none"};
    if (!ReplyDriven())
        args.emplace_back("--tick-paced");
    args.insert(args.end(), {"flash", file.Path()});
    ASSERT_TRUE(cli.Start(args, io)) << cli.Error();
    const SChildExit& result = cli.Finish(60s, [&] {
        if (IsLarge(c) && pRelay->BytesFromProgrammer() >= nChangeAtBytes)
            file.ChangeNow();
    });
    EXPECT_EQ("exit " + std::to_string(c.nCliExit), result.Describe()) << cli.Out();
    if (IsLarge(c)) {
        EXPECT_EQ(DialogueProblem(pSim->Received(), FirstImage(c).strText, 0), "") << "a line not of the checked file";
    }
    if (result.Exited(0)) {
        EXPECT_TRUE(pSim->FlashDump() == file.Final().data) << "exit 0 with an image that differs from the file";
    }
    std::printf("[ cli      ] %s: %s\n", c.pszName, result.Describe().c_str());
}

TEST_P(FaultMatrixTest, EndsAsTheRulesSayAndNeverReadyWithAWrongImage)
{
    const SFaultCase& c = std::get<0>(GetParam());
    SCOPED_TRACE(std::string(c.pszName) + ": expected " + EndName(c.eEnd));
    RunEngine(c);
    RunCli(c);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SFaultCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).pszName) +
                                    (std::get<1>(info.param) ? "_ReplyDriven" : "_TickPaced");
                         });

}  // namespace
