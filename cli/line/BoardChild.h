// One board's process in gang and station mode: this very program run again
// (/proc/self/exe, with an argv, never a shell; ProcessSpawn.h) for one port,
// in a process group of its own, so that a terminal's Ctrl-C reaches only the
// parent and a board's process can be stopped with everything it started. Its standard
// input is /dev/null, or with records the pipe of the record's hand-shake
// (Acknowledge; BoardSelfRecord.h); its standard output (the --json events) and error are
// pipes read here without blocking; the parent's ends are close-on-exec, so no
// other board's process holds them. When the parent dies, the kernel sends
// the child SIGTERM (PR_SET_PDEATHSIG), and the child closes its port as on
// Ctrl-C.
//
// Reading is bounded: a line of standard output longer than MAX_LINE is cut
// (its rest skipped up to the next LF) and counted; of standard error only
// the last ERR_TAIL bytes are kept. Every call returns at once.
//
// Threads: one object belongs to one thread (the parent's loop).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ProcessSpawn.h"

class CBoardChild {
public:
    static constexpr std::size_t MAX_LINE = 64 * 1024;
    static constexpr std::size_t ERR_TAIL = 4096;

    CBoardChild() = default;
    // A process still running is killed (its group) and reaped, bounded.
    virtual ~CBoardChild() = default;

    CBoardChild(const CBoardChild&) = delete;
    CBoardChild& operator=(const CBoardChild&) = delete;

    // Runs this program with args (args[0] is its name in the process list);
    // bAckPipe: its standard input a pipe from here, for Acknowledge. False,
    // with strError, when it could not be started.
    bool Start(const std::vector<std::string>& args, bool bAckPipe, std::string& strError);

    // The hand-shake's answer once the board's record has been dealt with:
    // RECORD_WRITTEN or RECORD_FAILED, one byte (a pipe with room: it never
    // waits), then the pipe's end. Nothing when there is no pipe (any more).
    static constexpr char RECORD_WRITTEN = 'y';
    static constexpr char RECORD_FAILED = 'n';
    void Acknowledge(char cAnswer);

    CSpawnedProcess::ProcessId Pid() const { return m_process.Pid(); }
    bool Running() const { return m_process.Running(); }
    // The pipes to poll; -1 once they reached their end.
    int OutFd() const { return m_process.OutFd(); }
    int ErrFd() const { return m_process.ErrFd(); }

    // Takes what standard output has now: each complete line (without its LF)
    // goes to lines; nCut counts the lines cut at MAX_LINE.
    void ReadOut(std::vector<std::string>& lines, int& nCut);
    void ReadErr();
    // Neither pipe read any more (the process said all it will).
    void CloseOutput() { m_process.CloseOut(); m_process.CloseErr(); }
    // The last bytes the process wrote to standard error.
    const std::string& ErrTail() const { return m_strErrTail; }

    // Reaps the process when it has ended (never waits). True once it has.
    bool Reap() { return m_process.Reap(); }
    const SChildEnd& End() const { return m_process.End(); }

    // A signal to the process's whole group (nothing once it is reaped).
    void SignalGroup(int nSignal) { m_process.Signal(nSignal); }

private:
    CSpawnedProcess m_process;
    std::string m_strPartial;  // the start of a line not ended yet
    bool m_bCutting = false;   // skipping the rest of a line over MAX_LINE
    std::string m_strErrTail;
};
