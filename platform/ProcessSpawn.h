// Another program as a child process: started, signalled, reaped. The one
// spawner of the programs (the dialog's simulated board for --demo, the
// production line's process per board).
//
// Start runs the program named by its path (no search, no shell) with the
// argument vector given; it returns once the child runs the program, or has
// failed to (ESpawnStep::EXEC with the reason: not found, not executable).
// The child:
//   - stops with its parent: it is sent SIGTERM when the parent dies, even by
//     SIGKILL, and ends at once if the parent died before that took hold;
//   - gets each standard stream as asked: the parent's own, the null device,
//     or a pipe whose other end the parent reads (output, error) or writes
//     (input) (non-blocking, not inherited by any other child);
//   - gets nothing else of the parent's: no other descriptor, no blocked
//     signal, and SIGINT, SIGTERM, SIGHUP and SIGPIPE with their default
//     actions;
//   - may lead a process group of its own (bOwnGroup), so that a terminal's
//     Ctrl-C reaches only the parent and Signal reaches the child with all it
//     started.
// Nothing here waits without a bound: Reap never waits, Stop waits at most the
// graces it is given.
//
// Windows (ProcessSpawnWin32.cpp) has no signals: SIGTERM (and SIGINT, SIGHUP)
// sets a stop event that the child inherited and watches (CliSignals.h), SIGKILL
// ends it with TerminateProcess; a child also stops by itself when its parent
// has gone. A child of its own group (CREATE_NEW_PROCESS_GROUP) is not reached by
// the console's Ctrl-C. Its pipes are anonymous pipes read without waiting.
//
// Threads: one object belongs to one thread. Start is safe in a process with
// other threads (between its fork and the exec the child only makes
// async-signal-safe calls).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The signals Signal takes by number on every system: SIGTERM and SIGKILL.
constexpr int CHILD_SIGTERM = 15;
constexpr int CHILD_SIGKILL = 9;

enum class EChildStream {
    INHERIT,      // the parent's own
    NULL_DEVICE,  // reads nothing, takes everything
    PIPE,         // output and error read by the parent (OutFd, ErrFd), input written by it (InFd)
};

struct SSpawnRequest {
    std::string strProgram;         // the file to run
    std::vector<std::string> args;  // its argument vector; args[0] is its name in the process list
    EChildStream eIn = EChildStream::INHERIT;
    EChildStream eOut = EChildStream::INHERIT;
    EChildStream eErr = EChildStream::INHERIT;
    bool bOwnGroup = false;
};

// Where a start failed, with the system's error number.
enum class ESpawnStep { NONE, PIPES, START, EXEC };
struct SSpawnFailure {
    ESpawnStep eStep = ESpawnStep::NONE;
    int nErrno = 0;
};

// How a child ended.
struct SChildEnd {
    bool bEnded = false;
    int nExitCode = -1;  // when it exited
    int nSignal = 0;     // when a signal ended it

    // "exit 3", "killed by signal 9 (SIGKILL)", "running".
    std::string Describe() const;
};

class CSpawnedProcess {
public:
    using ProcessId = long long;

    CSpawnedProcess() = default;
    // A child still running is stopped as by Stop with no grace before the
    // kill; the parent's pipe ends are closed.
    virtual ~CSpawnedProcess();

    CSpawnedProcess(const CSpawnedProcess&) = delete;
    CSpawnedProcess& operator=(const CSpawnedProcess&) = delete;

    // False, with failure filled in, when the program could not be started;
    // nothing of it is left then. One start per object.
    bool Start(const SSpawnRequest& request, SSpawnFailure& failure);

    ProcessId Pid() const { return m_nPid; }
    bool Running() const { return m_nPid > 0 && !m_end.bEnded; }
    // The parent's ends of the pipes; -1 for a stream that is none, or closed.
    int InFd() const { return m_nIn; }
    int OutFd() const { return m_nOut; }
    int ErrFd() const { return m_nErr; }
    void CloseIn();
    void CloseOut();
    void CloseErr();

    // Reaps the child when it has ended (never waits). True once it has.
    bool Reap();
    const SChildEnd& End() const { return m_end; }

    // A signal (SIGTERM, SIGKILL, ...) to the child, or to its whole group
    // when it leads one; nothing once it has been reaped (its number may be
    // another's by then).
    void Signal(int nSignal);
    // SIGTERM and up to termGrace for the child to end (none with a zero
    // grace), then SIGKILL and up to killGrace for it to be reaped. True when
    // it has been; a child stuck in the kernel is given up after that (no
    // longer Running, never reaped here).
    bool Stop(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace);

private:
    void Forget();  // no child: its pipes closed, its end unknown

    // What the system keeps of the child besides its id (Windows: its
    // process handle and the stop event it watches); none on POSIX.
    struct CSystem;
    std::shared_ptr<CSystem> m_pSystem;

    ProcessId m_nPid = -1;
    bool m_bOwnGroup = false;
    int m_nIn = -1;
    int m_nOut = -1;
    int m_nErr = -1;
    SChildEnd m_end;
};
