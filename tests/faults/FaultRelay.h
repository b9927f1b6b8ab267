// A serial line with a relay in it, for fault injection: the programmer opens
// PortPath() (the slave of a pty of the relay's own) as its port, and the
// relay copies bytes both ways between that pty and a board (the slave path
// of a simulated backplane). The board can be swapped while the programmer
// keeps its port, bytes can be put on the line towards the programmer as if
// the board had sent them, and the line can be cut.
//
// Threads: every call may come from any thread and returns at once; one relay
// thread of its own does all reads and writes without blocking, so a test on
// the GUI thread can inject megabytes while it keeps the programmer reading.
// The destructor stops that thread and closes everything.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PtyPair.h"

class CFaultRelay {
public:
    CFaultRelay();
    virtual ~CFaultRelay();

    CFaultRelay(const CFaultRelay&) = delete;
    CFaultRelay& operator=(const CFaultRelay&) = delete;

    const std::string& PortPath() const { return m_strPortPath; }

    // Connects the line to a board; a board already attached is let go first.
    bool Attach(const std::string& strBoardPath);
    void Detach();
    // Bytes towards the programmer, queued behind what the board has sent.
    void Inject(const std::string& strBytes);
    // The next bytes the programmer sends are preceded, on the way back to it,
    // by these: a flood that arrives just after its connect request.
    void InjectOnNextFromProgrammer(const std::string& strBytes);
    // Pulls the cable on the programmer's side: its device goes away.
    void Cut();

    // Bytes queued towards the programmer and not yet written.
    std::size_t PendingToProgrammer() const;
    std::uint64_t BytesFromProgrammer() const { return m_nFromProgrammer; }
    std::uint64_t BytesFromBoard() const { return m_nFromBoard; }

private:
    void Run();
    void Wake();

    std::string m_strPortPath;
    int m_nWake = -1;    // eventfd

    mutable std::mutex m_mutex;  // the fields below
    std::unique_ptr<CPtyPair> m_pPty;  // the programmer's line; gone once cut
    int m_nBoard = -1;
    bool m_bCut = false;
    bool m_bStop = false;
    std::string m_strToProgrammer;
    std::string m_strToBoard;
    std::string m_strOnNext;

    std::atomic<std::uint64_t> m_nFromProgrammer{0};
    std::atomic<std::uint64_t> m_nFromBoard{0};
    std::thread m_thread;
};
