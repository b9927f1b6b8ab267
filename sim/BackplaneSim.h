// The simulated backplane: a bootloader on a pseudo-terminal, run on a thread
// of its own so that tests can start it in-process.
//
// Start (any thread) opens the terminal, makes the link and starts the
// simulator's thread; SlavePath is valid from then on. That thread reads the
// line, feeds the bootloader byte by byte under m_mutex, and carries out its
// actions without the lock: replies (paced, split, with noise as configured)
// and pauses, which a stop interrupts. The run ends on Stop, on a hang-up
// fault, or with --once when the first download has ended; at its end the
// image dumps are written, the terminal is closed and the link removed.
// What the board sends unasked (an application's status line, an endless
// reply) goes out from the same thread between reads. Every byte received is
// kept for Received (bounded) and, with --record, appended to its file as it
// arrives, so that a test can tell exactly what reached the board.
// Stop (any thread but the simulator's) ends the run and waits for it; it is
// also called by the destructor. The diagnostic function is called on the
// simulator's thread with no lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Bootloader.h"
#include "LinePacer.h"
#include "PtyPort.h"
#include "SimOptions.h"
#include "StopSignal.h"

enum class ESimEnd {
    RUNNING,
    STOPPED,
    DOWNLOAD_OK,       // --once
    DOWNLOAD_FAILED,   // --once
    HANGUP,
    PORT_FAILED,
};

class CBackplaneSim {
public:
    using DiagFn = std::function<void(const std::string&)>;

    // Without a function, diagnostics go to standard error.
    explicit CBackplaneSim(const CSimOptions& options, DiagFn fnDiag = {});
    virtual ~CBackplaneSim();

    CBackplaneSim(const CBackplaneSim&) = delete;
    CBackplaneSim& operator=(const CBackplaneSim&) = delete;

    bool Start(std::string& strError);
    void Stop();
    // True once the run has ended by itself or been stopped.
    bool WaitForEnd(std::chrono::milliseconds timeout);
    ESimEnd End() const;

    const std::string& SlavePath() const { return m_port.SlavePath(); }
    std::vector<std::uint8_t> FlashDump() const;
    std::vector<std::uint8_t> EepromDump() const;
    // The bytes received so far, oldest first (the first 16 MiB); any thread.
    std::string Received() const;
    std::size_t ReceivedCount() const;  // the size of that, without the copy

private:
    void Run();
    bool Perform(const CSimActions& actions);  // false: the run ends
    void SendReply(const std::string& strBytes);
    void WriteLine(const std::string& strBytes);
    void WriteDumps();
    void Record(const std::uint8_t* pBytes, std::size_t nCount);
    // Sends what the board sends unasked when it is due; the time to wait for
    // the next read, at most nWaitMs.
    int SendUnasked(int nWaitMs);
    void Diag(const std::string& strText);

    const CSimOptions m_options;
    DiagFn m_fnDiag;
    CPtyPort m_port;
    CLinePacer m_pacer;
    CStopSignal m_stop;
    std::mt19937 m_random;
    int m_nReplies;                   // simulator's thread only
    CLinePacer::Clock::time_point m_tpUnaskedDue;  // simulator's thread only
    int m_nRecordFd;                  // --record; simulator's thread only
    std::thread m_thread;

    mutable std::mutex m_mutex;       // guards m_bootloader
    CBootloader m_bootloader;

    mutable std::mutex m_mutexReceived;  // guards m_strReceived
    std::string m_strReceived;

    mutable std::mutex m_mutexEnd;    // guards m_eEnd
    std::condition_variable m_cvEnd;
    ESimEnd m_eEnd;
};
