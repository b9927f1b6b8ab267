// Each reply rule set fed arbitrary pending text: one Step, with the timer
// stopped and pauses cut short, in a state the input chooses.
//
// Input: [state][flags][pending text...]. The state byte picks one of the six
// states that apply reply rules (5, 7, 10, 13, 16, 19) most of the time, and
// otherwise any value, outside the state list included. Flags: bit 0 banner
// seen, bit 1 prompt seen, bit 2 data received, bit 3 countdown run out, bit 4
// quiet receive, bit 5 the file's last line has gone out. An error stands
// once found: it is entered at once, with its own status, the quiet echo off
// and the rest of the text dropped. After the step, a model of the rule set gives the state, what
// is left of the pending text, the flags and the status; besides, for every
// state: the step returns, a valid state stays inside the state list, an
// invalid one stays as it was with status 114, the pending text never grows,
// and the version text stays within its limit.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "FuzzInput.h"
#include "LogTextModel.h"
#include "ProgrammerProbe.h"
#include "PtyPair.h"

namespace {

const int RULE_STATES[] = {
    PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY, PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY,
    PROG_STATE_EEPROM_LOADER_WAIT4REPLY,            PROG_STATE_START_FLASH_LOADER_WAIT4REPLY,
    PROG_STATE_FLASH_LOADER_WAIT4REPLY,             PROG_STATE_START_APPL_WAIT4REPLY,
};

struct SRig {
    CGuiThread gui;
    CLogTextModel log{gui};
    CPtyPair pty;
    CProgrammer prog;
    std::string strHexPath;

    SRig()
    {
        CProgrammerProbe::StopTimer(prog);
        prog.SetLogWnd(&log);
        // A real port, without event delivery: a failed write is an error of its own.
        prog.OpenPort(nullptr, FromUtf8(pty.SlavePath()), nullptr);
        CProgrammerProbe::CutPausesShort(prog);
        // One step per input: the wait limits are not what is fuzzed here.
        prog.SetWaitLimits(1 << 30, 1 << 30);
        // The loader states open and read a real file.
        strHexPath = "/tmp/qv-fuzz-rules-" + std::to_string(getpid()) + ".hex";
        std::ofstream(strHexPath) << ":0400000001020304F2\n:00000001FF\n";
        prog.SetFlashFile(FromUtf8(strHexPath));
        prog.SetEepromFile(FromUtf8(strHexPath));
    }
    ~SRig() { std::remove(strHexPath.c_str()); }
};

struct SExpect {
    bool bKnown = false;  // the model covers this case
    int eState = 0;
    std::u16string strRx;
    bool bFound = false, bPrompt = false, bData = false, bQuiet = false;
    int eStatus = 0;
};

// What the rules say one step does, for the states that apply them.
SExpect Model(int eState, const std::u16string& strRx, bool bFound, bool bPrompt, bool bData, bool bTimeout,
              bool bQuiet, bool bWhole, int eStatus)
{
    SExpect e;
    e.eState = eState;
    e.strRx = strRx;
    e.bFound = bFound;
    e.bPrompt = bPrompt;
    e.bData = bData;
    e.bQuiet = bQuiet;
    e.eStatus = eStatus;

    const bool bRepeats = eState == PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY ||
                          eState == PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY ||
                          eState == PROG_STATE_START_FLASH_LOADER_WAIT4REPLY ||
                          eState == PROG_STATE_START_APPL_WAIT4REPLY;
    e.bKnown = false;
    for (int eRuleState : RULE_STATES)
        e.bKnown = e.bKnown || eState == eRuleState;
    if (!e.bKnown)
        return e;
    if (bRepeats && bTimeout) {
        // The command goes out again and what had arrived is discarded.
        e.strRx.clear();
        e.bData = false;
        if (eState == PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY || eState == PROG_STATE_START_APPL_WAIT4REPLY)
            e.bPrompt = false;
        return e;
    }
    const bool bLineReply = eState == PROG_STATE_EEPROM_LOADER_WAIT4REPLY || eState == PROG_STATE_FLASH_LOADER_WAIT4REPLY;
    if (!bData || (bLineReply && bTimeout))
        return e;

    switch (eState) {
    case PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY: {
        // The text is taken whole, but for a ":" at its end, which may be the
        // first half of the prompt and waits for the next burst. Only a prompt
        // after the reply's "]" ends the query.
        const bool bColonAtEnd = !strRx.empty() && strRx.back() == u':';
        const std::u16string strScanned = bColonAtEnd ? strRx.substr(0, strRx.size() - 1) : strRx;
        e.strRx = bColonAtEnd ? u":" : u"";
        e.bData = false;
        const std::size_t nClose = strScanned.find(u']');
        if (nClose != std::u16string::npos && strScanned.find(u":>", nClose) != std::u16string::npos)
            e.eState = PROG_STATE_READY;
        if (nClose != std::u16string::npos)
            e.bQuiet = false;
        break;
    }
    case PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY:
    case PROG_STATE_START_FLASH_LOADER_WAIT4REPLY: {
        const bool bEeprom = eState == PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY;
        const char16_t cAccept = bEeprom ? u'e' : u'f';
        for (char16_t c : strRx) {
            if (e.eState == PROG_STATE_ERROR)
                break;
            if (c == cAccept)
                e.eState = bEeprom ? PROG_STATE_EEPROM_LOADER_INIT : PROG_STATE_FLASH_LOADER_INIT;
            else if (c == u'>')
                e.eState = PROG_STATE_ERROR;
        }
        if (e.eState == PROG_STATE_ERROR) {
            e.eStatus = PROG_STATUS_ERROR;
            e.bQuiet = false;
        }
        e.strRx.clear();
        e.bData = false;
        break;
    }
    case PROG_STATE_EEPROM_LOADER_WAIT4REPLY:
    case PROG_STATE_FLASH_LOADER_WAIT4REPLY: {
        const bool bEeprom = eState == PROG_STATE_EEPROM_LOADER_WAIT4REPLY;
        const int eLoader = bEeprom ? PROG_STATE_EEPROM_LOADER : PROG_STATE_FLASH_LOADER;
        e.bData = false;
        e.strRx.clear();
        auto fail = [&e](int nStatus) {
            e.eState = PROG_STATE_ERROR;
            e.eStatus = nStatus;
            e.bQuiet = false;
            e.strRx.clear();
        };
        if (bFound) {
            fail(PROG_STATUS_ERROR);  // the board restarted in the middle of the transfer
            break;
        }
        bool bEnded = false;
        std::size_t i = 0;
        while (i < strRx.size() && e.eState != PROG_STATE_ERROR) {
            const char16_t c = strRx[i];
            if (c == u'O') {
                if (i + 1 == strRx.size()) {
                    e.strRx = u"O";  // kept until its "K" arrives
                    break;
                }
                if (strRx[i + 1] == u'K' && bEnded) {
                    i += 2;  // the transfer has ended already
                    continue;
                }
                if (strRx[i + 1] == u'K') {
                    e.bQuiet = true;
                    e.bPrompt = false;
                    bEnded = true;
                    i += 2;
                    if (!bWhole) {
                        fail(PROG_STATUS_ERROR);  // "OK" before the whole file
                        break;
                    }
                    // Flash and EEPROM alike: "OK" after the last line is the end,
                    // whether the prompt comes with it or not.
                    e.eStatus = PROG_STATUS_READY;
                    e.eState = PROG_STATE_READY;
                    continue;
                }
                i += 1;
                continue;
            }
            i += 1;
            switch (c) {
            case u'.': case u'*': case u'!': case u'w':
                if (!bEnded)
                    e.eState = eLoader;
                break;
            case u'0': case u'1': case u'2': case u'3': case u'4':
            case u'5': case u'6': case u'7': case u'8': case u'9': case u'z':
                if (!bEeprom && !bEnded)
                    e.eState = eLoader;
                break;
            case u'B':
                fail(PROG_STATUS_ERR_INV_RESPONSE);
                break;
            case u'C':
                fail(PROG_STATUS_ERR_INV_CSUM);
                break;
            case u'P':
                fail(PROG_STATUS_ERR_RCVD_ERROR);
                break;
            case u'>':
                // Before "OK" the board has left the transfer unconfirmed.
                if (!bEnded)
                    fail(PROG_STATUS_ERROR);
                break;
            default:
                break;
            }
        }
        break;
    }
    case PROG_STATE_START_APPL_WAIT4REPLY:
        if (strRx.find(u"[SA]") != std::u16string::npos || strRx.find(u"[SB]") != std::u16string::npos) {
            // Started: from here on the engine listens for a board that
            // restarts, and the status stays busy while the application runs.
            e.bFound = false;
            e.eState = PROG_STATE_CHECK_BOOTLOADER_FOUND;
            e.strRx.clear();
        } else if (bFound) {
            // The bootloader came back instead: the start has failed.
            e.eState = PROG_STATE_ERROR;
            e.eStatus = PROG_STATUS_ERROR;
            e.bQuiet = false;
        }
        break;
    default:
        break;
    }
    return e;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static SRig* s_pRig = new SRig;
    SRig& rig = *s_pRig;
    CProgrammer& prog = rig.prog;
    CFuzzInput in(pData, nSize);

    const std::uint8_t nSel = in.Byte();
    const int eState = nSel < 192 ? RULE_STATES[nSel % 6] : nSel - 192 - 8;  // -8 .. 55
    const std::uint8_t nFlags = in.Byte();
    const std::string strText = in.Rest();
    const std::u16string strRx = Widen(strText);

    // A version text left open by an earlier input is closed, so that each
    // input starts with the collecting flag clear.
    CProgrammerProbe::SetState(prog, PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY);
    CProgrammerProbe::SetCountdown(prog, 0, 0);
    CProgrammerProbe::SetRxBuffer(prog, u"]");
    CProgrammerProbe::SetFlags(prog, 0, 0, 1);
    prog.Step();
    rig.log.SetText(WString());

    const bool bFound = nFlags & 1, bPrompt = nFlags & 2, bData = nFlags & 4, bTimeout = nFlags & 8,
               bQuiet = nFlags & 16, bWhole = nFlags & 32;
    const int eStatus = PROG_STATUS_BUSY;
    CProgrammerProbe::SetState(prog, eState);
    CProgrammerProbe::SetStatus(prog, eStatus);
    CProgrammerProbe::SetCountdown(prog, bTimeout ? 0 : 1000, bTimeout);
    CProgrammerProbe::SetRxBuffer(prog, strRx);
    CProgrammerProbe::SetFlags(prog, bFound, bPrompt, bData);
    CProgrammerProbe::SetQuiet(prog, bQuiet);
    // Whether the whole file went out is the flag's to say, not an earlier input's file.
    CProgrammerProbe::CloseHexFile(prog);
    CProgrammerProbe::SetFileExhausted(prog, bWhole);
    CProgrammerProbe::SetVersionClosed(prog, false);

    prog.Step();
    // What the step wrote is taken, so that the engine's writes never stall.
    while (!rig.pty.Read(std::chrono::milliseconds(0)).empty()) {
    }

    const int eAfter = prog.GetState();
    const WString strAfter = CProgrammerProbe::GetRxBuffer(prog);
    const std::string strCase = "state " + std::to_string(eState) + " flags " + std::to_string(nFlags) +
                                " text \"" + FuzzShow(strRx) + "\"";
    if (eState < 0 || eState > PROG_STATE_ERROR) {
        FUZZ_CHECK(eAfter == eState, strCase);
        FUZZ_CHECK(prog.GetStatus() == PROG_STATUS_ERR_INV_STATE, strCase);
        FUZZ_CHECK(strAfter == strRx, strCase);
        return 0;
    }
    FUZZ_CHECK(eAfter >= 0 && eAfter <= PROG_STATE_ERROR, strCase + " -> " + std::to_string(eAfter));
    FUZZ_CHECK(strAfter.size() <= strRx.size(), strCase);
    FUZZ_CHECK(prog.GetVersionText().size() <= VERSION_TEXT_LIMIT, strCase);

    const SExpect e = Model(eState, strRx, bFound, bPrompt, bData, bTimeout, bQuiet, bWhole, eStatus);
    if (!e.bKnown)
        return 0;
    FUZZ_CHECK(eAfter == e.eState, strCase + ": state " + std::to_string(eAfter) + ", rules " + std::to_string(e.eState));
    FUZZ_CHECK(strAfter == e.strRx, strCase + ": left \"" + FuzzShow(strAfter) + "\", rules \"" + FuzzShow(e.strRx) + "\"");
    FUZZ_CHECK(prog.IsBootloaderFound() == e.bFound, strCase);
    FUZZ_CHECK(CProgrammerProbe::IsPromptSeen(prog) == e.bPrompt, strCase);
    FUZZ_CHECK(CProgrammerProbe::DataReceived(prog) == e.bData, strCase);
    FUZZ_CHECK(CProgrammerProbe::IsQuietRx(prog) == e.bQuiet, strCase);
    FUZZ_CHECK(prog.GetStatus() == e.eStatus, strCase + ": status " + std::to_string(prog.GetStatus()));
    if (bTimeout && eAfter == eState && e.strRx.empty() && eState != PROG_STATE_EEPROM_LOADER_WAIT4REPLY &&
        eState != PROG_STATE_FLASH_LOADER_WAIT4REPLY)
        FUZZ_CHECK(CProgrammerProbe::GetTimeoutTicks(prog) == 2000 && !CProgrammerProbe::IsTimeout(prog),
                   strCase + ": countdown not armed again");
    return 0;
}
