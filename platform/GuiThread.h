// The hand-off to the GUI thread.
//
// The GUI thread is whatever thread runs this queue: the dialog's thread, the
// command-line tool's main thread, or a test's own thread. It is the thread
// that constructed the object unless BindToCurrentThread says otherwise.
//
// Post  (any thread): queues a call; calls run in the order they were queued.
// Send  (any thread): runs a call on the GUI thread and returns when it is
//       done. On the GUI thread itself the call runs at once. Returns false,
//       without running the call, once Shutdown has begun; a sender already
//       waiting is released the same way.
// Posts and sends share one queue, so they run in the order they were made.
// PumpOne, PumpAll, PumpBatch, PumpFor, PumpUntil (GUI thread only): take
//       queued calls and run them; no lock is held while a call runs, so a call
//       may Post, Send or Shutdown itself. PumpAll goes on while calls keep
//       coming; PumpBatch is bounded (see below), for a thread that must get
//       back to its own event loop.
// Shutdown (GUI thread): releases waiting senders, drops queued posts and sends
//       (a dropped send never runs, as its sender's stack may be gone), and
//       makes every later Post and Send do nothing. A timer thread blocked in a
//       log append can therefore never deadlock the destructor that stops it.
//       PumpFor and PumpUntil return at once after it.
// The destructor shuts down and waits until every released sender has left.
//
// A GUI toolkit with its own event loop sets a wake-up callback, which is
// called (on the posting thread) whenever something is queued; it must arrange
// for a drain to run on the GUI thread soon. Such a drain uses PumpBatch and,
// when it returns false, arranges the next one behind the toolkit's own
// events: a sender whose call is left for the next batch stays blocked until
// its call has run, as with any queued send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CGuiThread {
public:
    CGuiThread();
    virtual ~CGuiThread();

    CGuiThread(const CGuiThread&) = delete;
    CGuiThread& operator=(const CGuiThread&) = delete;

    void BindToCurrentThread();
    bool IsGuiThread() const;

    void Post(std::function<void()> fn);
    bool Send(const std::function<void()>& fn);

    // Runs at most one queued call; true when one ran.
    bool PumpOne();
    // Runs every call queued at this moment (and those they queue meanwhile).
    void PumpAll();
    // Runs, in order, at most the calls queued at this moment, and starts none
    // once `budget` has passed; calls queued meanwhile wait for the next batch.
    // True when nothing is left queued (or the hand-off is shut down).
    bool PumpBatch(std::chrono::milliseconds budget);
    // Waits for queued calls and runs them until the time is up.
    void PumpFor(std::chrono::milliseconds duration);
    // Runs queued calls until done() is true or the time is up; true when done.
    // done() is looked at after every call and at least every `slice`, for
    // what turns it true on another thread without queueing anything.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                   std::chrono::milliseconds slice = std::chrono::milliseconds(2));

    void Shutdown();
    bool IsShutDown() const;

    void SetWakeup(std::function<void()> wakeup);

private:
    struct Entry;
    bool TakeOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvQueued;  // GUI side waits for work
    std::condition_variable m_cvDone;    // senders wait for their call
    std::deque<std::shared_ptr<Entry>> m_queue;
    std::thread::id m_guiThread;
    bool m_bShutDown = false;
    int m_nSenders = 0;                  // threads inside Send, waited for by the destructor
    std::function<void()> m_wakeup;
};
