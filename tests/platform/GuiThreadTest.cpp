/*
 * Checks a queue that hands calls from other threads to one GUI thread: Post queues and returns,
 * Send blocks its caller until the call has run, and the pump methods run what is queued. The
 * tests usually start a thread that queues calls, pump on the test's own thread, then compare the
 * recorded order. The plain vectors need no lock because their entries are added by the pumping
 * thread alone. Before joining a thread that may be blocked in Send, a test must pump its call or
 * shut the queue down, or the join would hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "GuiThread.h"

using namespace std::chrono_literals;

// Every wait is bounded so a broken hand-off fails instead of hanging.
constexpr auto BOUND = 5000ms;

TEST(GuiThread, PostsAndSendsShareOneQueue)
{
    CGuiThread gui;
    // Atomic because the wake-up runs on whichever thread queues a call; the count reaches 2 here
    // before anything is pumped.
    std::atomic<int> queued{0};
    gui.SetWakeup([&] { ++queued; });
    std::vector<int> order;
    gui.Post([&] { order.push_back(1); });
    std::thread sender([&] { EXPECT_TRUE(gui.Send([&] { order.push_back(2); })); });
    // Wait, without pumping, until the send is queued behind the first post.
    auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (queued < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Nothing has been pumped yet, so the sender may still be blocked. Shutdown lets it return,
    // and the join must come before FAIL leaves the function, as destroying a joinable std::thread
    // terminates the program.
    if (queued < 2) {
        gui.Shutdown();
        sender.join();
        FAIL() << "the send was never queued";
    }
    gui.Post([&] { order.push_back(3); });
    gui.PumpAll();
    sender.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GuiThread, SendFromAnotherThreadKeepsQueueOrder)
{
    CGuiThread gui;
    std::vector<int> order;
    std::atomic<int> stage{0};
    std::thread worker([&] {
        gui.Post([&] { order.push_back(1); });
        gui.Send([&] { order.push_back(2); });
        gui.Post([&] { order.push_back(3); });
        stage = 1;
    });
    // Pumping while waiting is what lets the worker's Send return and stage reach 1.
    EXPECT_TRUE(gui.PumpUntil([&] { return stage == 1; }, BOUND));
    if (stage != 1)
        gui.Shutdown();  // releases the worker should the send never have run
    worker.join();
    // The third post is queued before stage is set, but PumpUntil may see the condition and return
    // without running it.
    gui.PumpAll();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GuiThread, SendOnTheGuiThreadRunsInline)
{
    CGuiThread gui;
    std::vector<int> order;
    gui.Post([&] { order.push_back(1); });
    // Queuing this call would deadlock: the thread that would wait for it is the one that has to
    // pump it.
    EXPECT_TRUE(gui.Send([&] { order.push_back(2); }));
    EXPECT_EQ(order, (std::vector<int>{2}));  // ran at once, ahead of the queued post
    gui.PumpAll();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(GuiThread, BindMovesTheGuiThread)
{
    CGuiThread gui;
    std::thread other([&] {
        // The thread that creates the object starts as its GUI thread. After this call Send runs
        // inline here, although nobody pumps.
        gui.BindToCurrentThread();
        EXPECT_TRUE(gui.IsGuiThread());
        bool ran = false;
        EXPECT_TRUE(gui.Send([&] { ran = true; }));
        EXPECT_TRUE(ran);
    });
    other.join();
    EXPECT_FALSE(gui.IsGuiThread());
}

TEST(GuiThread, ShutdownReleasesBlockedSenderWithoutRunningItsCall)
{
    CGuiThread gui;
    std::atomic<bool> entered{false};
    std::atomic<bool> ran{false};
    // -1 means that Send has not returned yet, 0 that it returned false, 1 that it returned true.
    std::atomic<int> result{-1};
    bool postRan = false;
    gui.Post([&] { postRan = true; });
    std::thread sender([&] {
        entered = true;
        result = gui.Send([&] { ran = true; }) ? 1 : 0;
    });
    while (!entered)
        std::this_thread::yield();
    // Give the sender time to queue and block; it must be released either way.
    std::this_thread::sleep_for(20ms);
    gui.Shutdown();
    sender.join();  // would hang if the sender stayed blocked
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
    // Shutdown drops what was queued, so pumping afterwards runs neither the post nor the sender's
    // call.
    gui.PumpAll();
    EXPECT_FALSE(postRan);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(gui.IsShutDown());
}

TEST(GuiThread, AfterShutdownPostAndSendDoNothing)
{
    CGuiThread gui;
    gui.Shutdown();
    bool ran = false;
    gui.Post([&] { ran = true; });
    EXPECT_FALSE(gui.Send([&] { ran = true; }));  // on the GUI thread
    std::thread other([&] { EXPECT_FALSE(gui.Send([&] { ran = true; })); });
    other.join();
    EXPECT_FALSE(gui.PumpOne());
    EXPECT_FALSE(ran);
    auto start = std::chrono::steady_clock::now();
    // With the queue shut down there is nothing to wait for, so this must return well before its
    // 2000 ms.
    gui.PumpFor(2000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

// The engine's destructor: a timer thread keeps sending (log appends) while
// the GUI thread shuts the hand-off down and then joins the timer thread.
TEST(GuiThread, ShutdownThenJoinASenderNeverDeadlocks)
{
    for (int round = 0; round < 50; ++round) {
        auto owner = std::make_unique<CGuiThread>();
        CGuiThread* gui = owner.get();
        std::atomic<bool> stop{false};
        std::atomic<int> sends{0};
        std::thread timer([&] {
            while (!stop) {
                int local = 0;  // the call captures the sender's stack
                // A false return must mean that the call never runs: once Send has returned, local
                // is gone and a late call would write to a dead stack frame.
                if (gui->Send([&local] { ++local; }))
                    EXPECT_EQ(local, 1);
                else
                    EXPECT_EQ(local, 0);
                ++sends;
            }
        });
        // Varies the moment of the shutdown: round 0 waits for at least 1 send, round 4 for at
        // least 5, then the pattern repeats.
        gui->PumpUntil([&] { return sends > round % 5; }, BOUND);
        // Must come before the join. The timer thread may be blocked in Send, and nobody pumps
        // from here on. The object itself is destroyed after the join, as the thread still uses
        // the raw pointer.
        gui->Shutdown();
        stop = true;
        timer.join();
        owner.reset();
    }
}

TEST(GuiThread, DestructorReleasesAWaitingSender)
{
    auto gui = std::make_unique<CGuiThread>();
    // The sender uses a copy of the pointer, because the test's thread changes the unique_ptr
    // itself in reset.
    CGuiThread* pGui = gui.get();
    std::atomic<bool> entered{false};
    std::atomic<int> result{-1};
    std::thread sender([&] {
        entered = true;
        result = pGui->Send([] {}) ? 1 : 0;
    });
    while (!entered)
        std::this_thread::yield();
    std::this_thread::sleep_for(10ms);
    gui.reset();
    sender.join();
    EXPECT_EQ(result, 0);
}

TEST(GuiThread, ShutdownFromWithinAQueuedCall)
{
    CGuiThread gui;
    bool second = false;
    gui.Post([&] { gui.Shutdown(); });
    gui.Post([&] { second = true; });
    gui.PumpAll();
    // The first call shuts the queue down while PumpAll is running, which drops the call behind
    // it.
    EXPECT_FALSE(second);
}

TEST(GuiThread, WakeupIsCalledForEveryQueuedCall)
{
    CGuiThread gui;
    std::atomic<int> wakeups{0};
    gui.SetWakeup([&] { ++wakeups; });
    gui.Post([] {});
    gui.Post([] {});
    std::thread sender([&] { gui.Send([] {}); });
    EXPECT_TRUE(gui.PumpUntil([&] { return wakeups == 3; }, BOUND));
    // The condition counts queued calls, not finished ones. The Send may still be waiting, and the
    // join needs it to have run.
    gui.PumpAll();
    if (wakeups < 3)
        gui.Shutdown();
    sender.join();
    EXPECT_EQ(wakeups, 3);
    gui.Send([] {});  // inline on the GUI thread: nothing queued
    EXPECT_EQ(wakeups, 3);
}

TEST(GuiThread, PumpUntilSeesConditionsSetElsewhere)
{
    CGuiThread gui;
    std::atomic<bool> flag{false};
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        flag = true;  // nothing is queued
    });
    // No wake-up comes with the flag, so PumpUntil has to look at its condition again by itself.
    EXPECT_TRUE(gui.PumpUntil([&] { return flag.load(); }, BOUND));
    other.join();
    EXPECT_FALSE(gui.PumpUntil([] { return false; }, 20ms));
}

TEST(GuiThread, PumpForRunsCallsQueuedWhileWaiting)
{
    CGuiThread gui;
    std::atomic<int> ran{0};
    std::thread other([&] {
        std::this_thread::sleep_for(10ms);
        gui.Post([&] { ++ran; });
    });
    // The post arrives about 10 ms into the 200 ms, so waiting on an empty queue must not end the
    // pumping or delay the call past it.
    gui.PumpFor(200ms);
    other.join();
    EXPECT_EQ(ran, 1);
}

TEST(GuiThread, PumpBatchRunsWhatWasQueuedInOrderAndLeavesWhatTheyQueue)
{
    // A call that queues the next, as a serial message does under a flood:
    // one batch runs what was there when it began, and returns.
    CGuiThread gui;
    std::vector<int> order;
    int nChain = 0;
    std::function<void()> chain = [&] {
        order.push_back(100 + nChain);
        if (++nChain < 1000)
            gui.Post(chain);
    };
    gui.Post(chain);
    gui.Post([&] { order.push_back(1); });
    gui.Post([&] { order.push_back(2); });
    // The queue holds chain, 1, 2. The chain's first run records 100 and queues itself again
    // behind them; that new entry is left for later, and false says that something remains.
    EXPECT_FALSE(gui.PumpBatch(BOUND));
    EXPECT_EQ(order, (std::vector<int>{100, 1, 2}));
    EXPECT_FALSE(gui.PumpBatch(BOUND));
    EXPECT_EQ(order, (std::vector<int>{100, 1, 2, 101}));
    // One batch now runs one link. The call that brings nChain to 1000 queues nothing, so its
    // batch returns true and the loop ends.
    while (!gui.PumpBatch(BOUND)) {
    }
    EXPECT_EQ(1000, nChain);
    EXPECT_TRUE(gui.PumpBatch(BOUND));  // nothing left
}

TEST(GuiThread, PumpBatchStartsNoCallOnceItsTimeIsUp)
{
    CGuiThread gui;
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) {
        gui.Post([&order, i] {
            order.push_back(i);
            std::this_thread::sleep_for(5ms);
        });
    }
    // With calls of 5 ms, starts fall at about 0, 5 and 10 ms, and at 15 ms the time is up. The
    // checks allow 1 to 9 calls, since a sleep may take longer than asked.
    EXPECT_FALSE(gui.PumpBatch(12ms));
    const std::size_t nFirst = order.size();
    EXPECT_GE(nFirst, 1u);
    EXPECT_LT(nFirst, 10u);
    EXPECT_TRUE(gui.PumpBatch(BOUND));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(GuiThread, SendLeftForTheNextBatchStaysBlockedUntilItRuns)
{
    CGuiThread gui;
    std::atomic<int> queued{0};
    gui.SetWakeup([&] { ++queued; });
    std::vector<int> order;
    std::atomic<bool> bReturned{false};
    std::thread sender;
    // The first call has a sender queue behind it while the batch runs.
    gui.Post([&] {
        order.push_back(1);
        // Started from inside the running call, so that its Send is queued after the batch began
        // and belongs to the next one.
        sender = std::thread([&] {
            EXPECT_TRUE(gui.Send([&] { order.push_back(2); }));
            bReturned = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        // The post itself made the count 1; 2 means that the send is queued too.
        while (queued < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(gui.PumpBatch(BOUND));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(bReturned);  // its call has not run yet
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_TRUE(gui.PumpBatch(BOUND));
    sender.join();
    EXPECT_TRUE(bReturned);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
