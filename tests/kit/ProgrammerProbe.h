// The tests' one way into the engine's members: CProgrammer's only friend.
// A test, a fuzz target or the soak sets up a state no front could reach in
// one step, and looks at what no front needs to see; whatever a front uses
// stays on Programmer.h.
//
// Threads: the looks and sets take the engine's guard where its members need
// it, as the engine's own getters do; a test that sets several words at once
// stops the timer first (StopTimer), so that no step sees half of them.
#pragma once

#include <mutex>
#include <string>

#include "Programmer.h"

struct CProgrammerProbe {
    // ---- Looks ------------------------------------------------------------
    static bool IsPromptSeen(const CProgrammer& p) { return p.m_bPrompt.load() != 0; }
    static bool DataReceived(const CProgrammer& p) { return p.m_bDataReceived.load() != 0; }
    static bool IsQuietRx(const CProgrammer& p) { return p.m_bQuietRx.load() != 0; }
    // The machine listens for a banner without an operation (see Listen).
    static bool IsListening(const CProgrammer& p) { return p.IsListening(); }
    static bool IsHexFileOpen(const CProgrammer& p) { return p.m_hexFile.IsOpen(); }
    static bool IsReplyDriven(const CProgrammer& p) { return p.m_bReplyDriven.load(); }
    static int GetTimeoutTicks(const CProgrammer& p) { return p.m_nTimeoutTicks.load(); }
    static bool IsTimeout(const CProgrammer& p) { return p.m_bTimeout.load() != 0; }
    static bool IsTimerRunning(const CProgrammer& p) { return p.m_timer.IsRunning(); }
    static WString GetRxBuffer(const CProgrammer& p)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        return p.m_strRxBuffer;
    }
    static WString GetFlashFile(const CProgrammer& p)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        return p.m_strFlashFile;
    }
    static WString GetEepromFile(const CProgrammer& p)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        return p.m_strEepromFile;
    }

    // ---- Steps by hand ----------------------------------------------------
    // Stops the timer, as the destructor does, so that the test runs Step.
    static void StopTimer(CProgrammer& p) { p.StopTimer(); }
    // The board's bytes as one read brings them, without a port in between.
    static void Receive(CProgrammer& p, const std::string& bytes)
    {
        p.OnBytesReceived(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    }
    // A notification as the state machine sends it, through the engine's host.
    static void Notify(CProgrammer& p, int type) { p.Notify(type); }
    // The driver called as the timer would call it at `now` (the timer
    // stopped), on a clock of the caller's: the call counts the time from
    // `now` alone, a pause in it takes none. The next deadline it asks for.
    static CDeadlineTimer::TimePoint RunDriver(CProgrammer& p, CDeadlineTimer::TimePoint now, bool bWoken)
    {
        p.m_bClockFrozen = true;
        p.m_tFrozenNow = now;
        const CDeadlineTimer::TimePoint due = p.OnTimerCall(now, bWoken);
        p.m_bClockFrozen = false;
        return due;
    }
    // The engine's requests for a call so far (a command, a burst, the port's hook).
    static unsigned WakeRequests(const CProgrammer& p) { return p.m_nWakeRequests.load(); }
    // Every later pause returns at once, as it does while the programmer is
    // destroyed: for the fuzz targets, which step the reply rules by the million.
    static void CutPausesShort(CProgrammer& p) { p.m_bShuttingDown = true; }

    // ---- Sets -------------------------------------------------------------
    static void SetState(CProgrammer& p, int eState) { p.m_eState = eState; }
    static void SetStatus(CProgrammer& p, int eStatus) { p.m_eStatus = eStatus; }
    static void SetAction(CProgrammer& p, const WString& text)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_strAction = text;
    }
    static void SetLines(CProgrammer& p, int nSent, int nTotal)
    {
        p.m_nLinesSent = nSent;
        p.m_nLinesTotal = nTotal;
    }
    static void SetFlags(CProgrammer& p, int bFound, int bPrompt, int bData)
    {
        p.m_bBootloaderFound = bFound;
        p.m_bPrompt = bPrompt;
        p.m_bDataReceived = bData;
    }
    static void SetBootloaderFound(CProgrammer& p, int bFound) { p.m_bBootloaderFound = bFound; }
    static void SetRxBuffer(CProgrammer& p, const WString& text)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_strRxBuffer = text;
    }
    static void SetPortOpen(CProgrammer& p, int bOpen) { p.m_bPortOpen = bOpen; }
    static void SetQuiet(CProgrammer& p, int bQuiet) { p.m_bQuietRx = bQuiet; }
    static void SetCountdown(CProgrammer& p, int nTicks, int bTimeout)
    {
        p.m_nTimeoutTicks = nTicks;
        p.m_bTimeout = bTimeout;
    }
    static void SetCountdownSteps(CProgrammer& p, int nSteps) { p.m_nCountdownSteps = nSteps; }
    // The transfer has sent the file's last line (or not).
    static void SetFileExhausted(CProgrammer& p, bool bExhausted) { p.m_bFileExhausted = bExhausted; }
    static void SetVersionClosed(CProgrammer& p, bool bClosed)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_versionScan.bClosed = bClosed;
    }
    static void CloseHexFile(CProgrammer& p) { p.m_hexFile.Close(); }
};
