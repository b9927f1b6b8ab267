#include "DownloadSoak.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "BackplaneSim.h"
#include "FaultFiles.h"
#include "FaultRelay.h"
#include "LogTextModel.h"
#include "ProgrammerHost.h"
#include "ProgrammerProbe.h"
#include "SoakFaults.h"

using namespace std::chrono_literals;

namespace {

// The engine's wait limits here, shorter than an operator's so that a thousand
// downloads fit in minutes; a download the board leaves unanswered must end in
// Error within them, and one that has not ended a while after is stuck.
constexpr int SILENCE_STEPS = 1500;
constexpr int PROGRESS_STEPS = 4500;
constexpr auto DOWNLOAD_LIMIT = 60s;

std::string Flood(std::mt19937& random, std::size_t nBytes)
{
    // No "[", so that no banner can come of it.
    std::string str(nBytes, '\0');
    // Bytes are drawn again until they differ from the excluded one, so the length stays as asked.
    for (char& c : str) {
        do
            c = static_cast<char>(random() & 0xFF);
        while (c == '[');
    }
    return str;
}

// One to three bytes that hold no letter, digit or prompt character, so that noise alone cannot
// pass for a reply. Of the 131 values, 0 to 127 become 0x80 to 0xFF and the last three pick from
// PLAIN: 5 gives 0x85, 129 gives LF.
std::string LineNoise(std::mt19937& random)
{
    static const char PLAIN[] = {'\r', '\n', '?'};
    std::string str;
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
        const unsigned v = random() % 131;
        str += v < 128 ? static_cast<char>(0x80 + v) : PLAIN[v - 128];
    }
    return str;
}

class CSoakRig {
public:
    CSoakRig()
    {
        m_prog.SetWaitLimits(SILENCE_STEPS, PROGRESS_STEPS);
        m_bPortOpen = m_host.OpenPort(FromUtf8(m_relay.PortPath())) == 1;
    }

    bool Pump(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout)
    {
        return m_gui.PumpUntil([&] {
            m_nMaxRx = std::max(m_nMaxRx, CProgrammerProbe::GetRxBuffer(m_prog).size());
            return fnDone();
        }, timeout);
    }

    // Until the programmer waits for a command from this board, from whatever
    // the last download left: an error takes a new command. The answer to the
    // connect request is awaited, and then a quiet line.
    bool Reach()
    {
        for (int nAttempt = 0; nAttempt < 6; ++nAttempt) {
            const int eState = m_prog.GetState();
            if (eState == PROG_STATE_WAIT_FOR_START || eState == PROG_STATE_ERROR)
                m_prog.Command(PROG_CMD_CONNECT, WString());
            // The count is taken before the request, so that bytes from earlier do not pass for
            // the answer. Banner, CR LF and prompt are 8 + 2 + 2 = 12 bytes.
            const std::uint64_t nFromBoard = m_relay.BytesFromBoard();
            m_prog.ConnectToBootloader();
            // "[BTL-ZR]" CR LF ":>"
            if (!Pump([&] { return m_relay.BytesFromBoard() >= nFromBoard + 12; }, 1500ms))
                continue;
            // WaitQuiet also accepts a machine at rest in an error, so the state is checked again;
            // an error leads to another attempt.
            if (WaitQuiet() && m_prog.GetState() == PROG_STATE_WAIT_FOR_COMMAND)
                return true;
        }
        return false;
    }

    // Until nothing has passed the line for a moment, nothing is left to
    // deliver, and the machine has come to rest waiting for a command or in
    // an error.
    bool WaitQuiet()
    {
        // A value no real count reaches, so the first poll always starts the quiet period anew.
        std::uint64_t nLast = ~0ull;
        auto tpLast = std::chrono::steady_clock::now();
        return Pump([&] {
            const std::uint64_t nNow = m_relay.BytesFromBoard() + m_relay.BytesFromProgrammer();
            const auto tpNow = std::chrono::steady_clock::now();
            // Bytes still queued in the relay restart the 80 ms too, as they will yet reach the
            // programmer.
            if (nNow != nLast || m_relay.PendingToProgrammer() != 0) {
                nLast = nNow;
                tpLast = tpNow;
            }
            const int eState = m_prog.GetState();
            return tpNow - tpLast > 80ms && (eState == PROG_STATE_WAIT_FOR_COMMAND || eState == PROG_STATE_ERROR);
        }, 3s);
    }

    CGuiThread m_gui;
    CLogTextModel m_log{m_gui};
    CFaultRelay m_relay;
    // After the relay: the port closes before the line goes.
    CProgrammerHost m_host{m_gui, &m_log};
    // Refers to the programmer inside m_host and must therefore be declared after it.
    CProgrammer& m_prog = m_host.Programmer();
    bool m_bPortOpen = false;
    std::size_t m_nMaxRx = 0;
};

}  // namespace

int RunDownloadSoak(int nFrom, int nTo, std::uint32_t nSeed, std::FILE* pOut)
{
    CSoakRig rig;
    if (!rig.m_bPortOpen) {
        std::fprintf(pOut, "E cannot open the relay's port\n");
        return 1;
    }
    CProgrammer& prog = rig.m_prog;
    const std::string strPath = "/tmp/qv_soak_" + std::to_string(getpid()) + ".hex";

    for (int n = nFrom; n < nTo; ++n) {
        std::mt19937 random(nSeed * 1000003u + static_cast<std::uint32_t>(n));
        const bool bEeprom = random() % 5 == 0;
        const SHexImage image = MakeImage(16 + random() % 305, static_cast<std::uint32_t>(random()));
        const SSoakPlan plan = DrawSoakPlan(random, image.nLines, bEeprom);
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << image.strText;
        // The engine's two paces in turn, on the one programmer: each download
        // also takes up the pace the last one left.
        const bool bReplyDriven = n % 2 == 1;
        prog.SetReplyDriven(bReplyDriven);

        const auto tpStart = std::chrono::steady_clock::now();
        rig.m_nMaxRx = 0;
        auto pSim = std::make_unique<CBackplaneSim>(plan.board, [](const std::string&) {});
        std::string strError;
        std::string strGot;
        std::string strImage = "-";
        std::string strCause = "-";
        if (!pSim->Start(strError) || !rig.m_relay.Attach(pSim->SlavePath())) {
            strGot = "no-board";
        } else if (!rig.Reach()) {
            strGot = "no-prompt";
        } else {
            if (plan.bFloodBefore) {
                rig.m_relay.Inject(Flood(random, 16 * 1024 + random() % (48 * 1024)));
                rig.Pump([&] { return rig.m_relay.PendingToProgrammer() == 0; }, 10s);
                rig.Pump([] { return false; }, 150ms);
            }
            rig.m_log.SetText(WString());
            SHostMark mark;
            rig.m_host.Give(bEeprom ? PROG_CMD_DOWNLOAD_EEPROM : PROG_CMD_DOWNLOAD_FLASH, FromUtf8(strPath), mark);

            enum { RUNNING, READY, ERROR, LIMIT } eEnd = RUNNING;
            auto tpNoise = std::chrono::steady_clock::now();
            rig.Pump([&] {
                const auto tpNow = std::chrono::steady_clock::now();
                const EHostEnd eHostEnd = rig.m_host.CommandEnd(mark);
                if (eHostEnd == EHostEnd::READY)
                    eEnd = READY;
                else if (eHostEnd == EHostEnd::FAILED)
                    eEnd = ERROR;
                else if (tpNow - tpStart > DOWNLOAD_LIMIT)
                    eEnd = LIMIT;
                if (plan.bNoiseDuring && tpNow - tpNoise > 15ms) {
                    tpNoise = tpNow;
                    rig.m_relay.Inject(LineNoise(random));
                }
                return eEnd != RUNNING;
            }, DOWNLOAD_LIMIT + 5s);
            switch (eEnd) {
            case READY: strGot = "Ready"; break;
            case ERROR:
                strGot = "Error";
                strCause = ProgCauseName(prog.GetLastFailure().eCause);
                break;
            default: strGot = "stuck-in-" + std::to_string(prog.GetState()); break;
            }
            if (eEnd == READY) {
                const std::vector<std::uint8_t> dump = bEeprom ? pSim->EepromDump() : pSim->FlashDump();
                strImage = dump == image.data ? "good" : "BAD";
            }
        }
        rig.m_relay.Detach();
        pSim.reset();
        const long long nMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
        std::fprintf(pOut, "D %d pace=%s expected=%s got=%s cause=%s image=%s ms=%lld rx=%zu faults=%d %s%s%s\n", n,
                     bReplyDriven ? "reply" : "tick", SoakEndName(plan.eExpected), strGot.c_str(), strCause.c_str(), strImage.c_str(), nMs,
                     rig.m_nMaxRx, plan.nFaults, bEeprom ? "eeprom " : "flash ", plan.strFaults.c_str(),
                     rig.m_nMaxRx > CProgrammer::RX_BUFFER_LIMIT ? " RX-OVER-LIMIT" : "");
        std::fflush(pOut);
    }
    std::remove(strPath.c_str());
    return 0;
}
