/*
 * Checks how messages get from a posting thread to a window's handler. PostMessage only queues on
 * the CGuiThread and PumpAll runs the handler later, so the tests decide by hand when delivery
 * happens. Separate counters tell a handled message from one that merely left the queue: the
 * optional callback still runs where a dead window or a false flag keeps the handler from running,
 * but not after a shutdown.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Window.h"

TEST(Window, RegisteredMessagesAreOneIdPerName)
{
    unsigned a = RegisterWindowMessage("CSerialWnd_DefaultComMsg");
    unsigned b = RegisterWindowMessage("QuorvaneTest_Other");
    EXPECT_GE(a, 0xC000u);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("CSerialWnd_DefaultComMsg"), a);

    // Sized before the threads start, because each one writes through a reference to its own
    // element and growing the vector would invalidate it. The ids are read only after the joins.
    std::vector<unsigned> ids(8);
    std::vector<std::thread> threads;
    for (unsigned& id : ids)
        threads.emplace_back([&id] { id = RegisterWindowMessage("QuorvaneTest_Shared"); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<unsigned>(ids.begin(), ids.end()).size(), 1u);
}

struct Received {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received&) const = default;
};

TEST(Window, PostedMessagesReachTheHandlerInOrderOnTheGuiThread)
{
    CGuiThread gui;
    std::vector<Received> got;
    CWindow wnd(gui, [&](unsigned m, WPARAM w, LPARAM l) -> LRESULT {
        EXPECT_TRUE(gui.IsGuiThread());
        got.push_back({m, w, l});
        return 0;
    });
    std::thread listener([&] {
        for (int i = 0; i < 100; ++i)
            wnd.PostMessage(0xC001, i, -i);
    });
    listener.join();
    EXPECT_TRUE(got.empty());  // nothing runs before the GUI thread pumps
    gui.PumpAll();
    // Stops the test on a wrong count, as the loop below indexes 100 elements.
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], (Received{0xC001, WPARAM(i), LPARAM(-i)}));
}

TEST(Window, MessagesForADeadWindowOrAFalseFlagAreDroppedButDelivered)
{
    CGuiThread gui;
    int handled = 0;
    int delivered = 0;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto onDelivered = [&] { ++delivered; };
    {
        CWindow wnd(gui, [&](unsigned, WPARAM, LPARAM) -> LRESULT { return ++handled; });
        wnd.PostMessage(1, 0, 0, alive, onDelivered);
        gui.PumpAll();
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(delivered, 1);

        wnd.PostMessage(2, 0, 0, alive, onDelivered);
        alive->store(false);  // judged at delivery, not at posting
        gui.PumpAll();
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(delivered, 2);

        wnd.PostMessage(3, 0, 0, {}, onDelivered);
        wnd.PostMessage(4, 0, 0);
        // Dispatch calls the handler at once, past the queue: handled goes from 1 to 2 and that
        // value is returned. Messages 3 and 4 stay queued.
        EXPECT_EQ(wnd.Dispatch(5, 0, 0), 2);
        handled = 1;
    }
    gui.PumpAll();  // the window died with both messages queued
    EXPECT_EQ(handled, 1);
    // Message 3 raises the count from 2 to 3 through its callback; message 4 was posted without
    // one.
    EXPECT_EQ(delivered, 3);
}

TEST(Window, ShutdownDropsQueuedMessagesWithoutHandlerOrDelivered)
{
    CGuiThread gui;
    int handled = 0;
    int delivered = 0;
    CWindow wnd(gui, [&](unsigned, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    wnd.PostMessage(1, 0, 0, {}, [&] { ++delivered; });
    gui.Shutdown();
    // Posting after the shutdown is allowed and has no effect: the later PumpAll finds neither
    // this message nor the earlier one.
    wnd.PostMessage(2, 0, 0, {}, [&] { ++delivered; });
    gui.PumpAll();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(delivered, 0);
}
