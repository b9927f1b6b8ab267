// The receive path fed arbitrary bursts in arbitrary states.
//
// Input: records of [op][length][bytes]. op bits 0-4: the state the machine is
// in when the burst is read (22-31 are outside the state list); bit 5: quiet
// receive; bit 6: an event without "character received" (the bytes stay in the
// line for a later event); bit 7: the length counts eighths of a kilobyte.
// Each burst goes through a real pseudo-terminal and OnSerialEvent; a model of
// the receive rules, read by read and at most eight reads an event, must agree
// on the accumulator, the three flags and the bytes left in the line; the
// accumulator never holds more than its limit; the echo is the last read's
// text exactly when the receive is not quiet (the log may break it into lines
// of its own), and no log line grows past the log's line limit.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "FuzzInput.h"
#include "LogLimits.h"
#include "LogTextModel.h"
#include "ProgrammerProbe.h"
#include "PtyPair.h"
#include "SerialWnd.h"

namespace {

constexpr std::size_t READ_SIZE = 100;
constexpr int READS_PER_EVENT = 8;
constexpr std::size_t RX_LIMIT = CProgrammer::RX_BUFFER_LIMIT;
// The terminal's input queue takes about 4 KB; stay well below it.
constexpr std::size_t PENDING_LIMIT = 3000;

struct SModel {
    std::u16string strRx;
    bool bFound = false;
    bool bPrompt = false;
    bool bData = false;
    std::string strPending;   // in the line, not yet read
    std::u16string strLastEcho;
    bool bEchoed = false;

    void OnEvent(bool bRxChar, int eState, bool bQuiet)
    {
        bEchoed = false;
        if (!bRxChar)
            return;
        for (int nRead = 0; nRead < READS_PER_EVENT; ++nRead) {
            const std::string strRead = strPending.substr(0, READ_SIZE);
            strPending.erase(0, strRead.size());
            if (strRead.empty()) {
                bData = true;
                return;
            }
            std::u16string strBurst;
            for (char c : strRead) {
                if (c != 0)
                    strBurst += static_cast<char16_t>(static_cast<unsigned char>(c));
            }
            if (!bQuiet) {
                strLastEcho = strBurst;
                bEchoed = true;
            }
            strRx += strBurst;
            const std::size_t nBanner = strRx.find(u"[BTL-ZR]");
            if (nBanner != std::u16string::npos) {
                strRx.erase(0, nBanner + 5);
                bFound = true;
                bPrompt = false;
            }
            if (strRx.find(u":>") != std::u16string::npos)
                bPrompt = true;
            // Waiting for the prompt, only a ":" that may be its first half stays.
            if (eState == PROG_STATE_WAIT_FOR_PROMPT)
                strRx = !strRx.empty() && strRx.back() == u':' ? u":" : u"";
            if (strRx.size() > RX_LIMIT)
                strRx.erase(0, strRx.size() - RX_LIMIT);
            bData = true;
            if (strRead.size() != READ_SIZE)
                return;
        }
    }
};

// Waits (at most a second) until the slave holds exactly nBytes unread: the
// terminal layer hands written bytes to the slave's queue a moment later.
bool WaitPending(const CPtyPair& pty, std::size_t nBytes)
{
    const auto tpDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (pty.SlavePending() != nBytes) {
        if (std::chrono::steady_clock::now() > tpDeadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct SRig {
    CGuiThread gui;  // this thread: log appends run at once
    CLogTextModel log{gui};
    CPtyPair pty;
    CProgrammer prog;

    SRig()
    {
        CProgrammerProbe::StopTimer(prog);
        prog.SetLogWnd(&log);
        if (prog.OpenPort(nullptr, FromUtf8(pty.SlavePath()), nullptr) != 1)
            FuzzFail("OpenPort on the pty");
    }
};


bool EndsWith(const std::u16string& str, const std::u16string& strEnd)
{
    return str.size() >= strEnd.size() && str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// The text without its CRs and LFs: what stays when the log adds line breaks.
std::u16string WithoutBreaks(std::u16string str)
{
    str.erase(std::remove_if(str.begin(), str.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }), str.end());
    return str;
}

// The longest line of the log text, without its CR LF.
std::size_t LongestLine(const std::u16string& text)
{
    std::size_t nLongest = 0;
    for (std::size_t nStart = 0;;) {
        const std::size_t nEnd = text.find(u"\r\n", nStart);
        nLongest = std::max(nLongest, (nEnd == std::u16string::npos ? text.size() : nEnd) - nStart);
        if (nEnd == std::u16string::npos)
            return nLongest;
        nStart = nEnd + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static SRig* s_pRig = new SRig;  // lives for the whole run, as the port is opened once
    SRig& rig = *s_pRig;
    CProgrammer& prog = rig.prog;

    CProgrammerProbe::SetRxBuffer(prog, u"");
    CProgrammerProbe::SetFlags(prog, 0, 0, 0);
    CProgrammerProbe::SetQuiet(prog, 0);
    rig.log.SetText(WString());
    SModel model;

    CFuzzInput in(pData, nSize);
    bool bLast = false;
    while (!bLast) {
        bLast = in.Empty();
        const std::uint8_t nOp = in.Byte();
        const int eState = nOp & 0x1F;
        const bool bQuiet = (nOp & 0x20) != 0;
        std::size_t nLength = in.Byte();
        if (nOp & 0x80)
            nLength *= 8;
        std::string strBytes = in.Bytes(nLength);
        if (model.strPending.size() + strBytes.size() > PENDING_LIMIT)
            strBytes.clear();
        // The input's end reads everything still in the line.
        const bool bRxChar = bLast || (nOp & 0x40) == 0 || model.strPending.size() + strBytes.size() > PENDING_LIMIT / 2;

        rig.pty.Write(strBytes);
        model.strPending += strBytes;
        FUZZ_CHECK(WaitPending(rig.pty, model.strPending.size()), "the pty did not deliver the burst");

        CProgrammerProbe::SetState(prog, eState);
        CProgrammerProbe::SetQuiet(prog, bQuiet);
        // At the input's end events follow until the line is empty.
        do {
            const WString strLogBefore = rig.log.Text();
            const WPARAM wParam = bRxChar ? (EV_RXCHAR | (nOp & 0x80 ? EV_ERR | (CE_FRAME << 16) : 0))
                                          : (EV_TXEMPTY | EV_ERR | (CE_OVERRUN << 16));
            FUZZ_CHECK(prog.OnSerialEvent(wParam) == 0, "");
            model.OnEvent(bRxChar, eState, bQuiet);

            const WString strRx = CProgrammerProbe::GetRxBuffer(prog);
            FUZZ_CHECK(strRx.size() <= RX_LIMIT, std::to_string(strRx.size()));
            FUZZ_CHECK(strRx == model.strRx, "engine: " + FuzzShow(strRx) + "\nmodel:  " + FuzzShow(model.strRx));
            FUZZ_CHECK(prog.IsBootloaderFound() == model.bFound, "");
            FUZZ_CHECK(CProgrammerProbe::IsPromptSeen(prog) == model.bPrompt, "");
            FUZZ_CHECK(CProgrammerProbe::DataReceived(prog) == model.bData, "");
            FUZZ_CHECK(rig.pty.SlavePending() == model.strPending.size(), "unread bytes left in the line");
            if (model.bEchoed)
                FUZZ_CHECK(EndsWith(WithoutBreaks(rig.log.Text()), WithoutBreaks(model.strLastEcho)),
                           FuzzShow(model.strLastEcho));
            else
                FUZZ_CHECK(rig.log.Text() == strLogBefore, "a quiet receive or a non-receive event logged");
            FUZZ_CHECK(LongestLine(rig.log.Text()) <= LOG_LINE_LIMIT + 1, std::to_string(LongestLine(rig.log.Text())));
            if (rig.log.Text().size() > 1 << 20)
                rig.log.SetText(WString());
        } while (bLast && !model.strPending.empty());
    }
    return 0;
}
