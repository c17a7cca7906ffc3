/*
 * Checks how events and a wait on several of them behave: which index a wait returns, what it
 * clears, and when it gives up. Most tests go through a two-event helper, first on one thread and
 * then with a second thread setting or waiting. Several rely on the wait's fixed limit of about
 * one second, so their time bounds and sleeps are chosen around it.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "netmon/wait_event.h"

namespace {

using OVRuntime::NetworkMonitor::CWaitEvent;
using OVRuntime::NetworkMonitor::kWaitTimeout;
using OVRuntime::NetworkMonitor::WaitForMultipleEvents;
using Clock = std::chrono::steady_clock;

// Gives 0 for the first event, 1 for the second, or kWaitTimeout when neither is set in time.
int Wait(CWaitEvent& a, CWaitEvent& b) {
    CWaitEvent* events[2] = {&a, &b};
    return WaitForMultipleEvents(events);
}

TEST(WaitEvent, AutoResetStaysSetUntilOneWaitObservesIt) {
    CWaitEvent a(true), b(true);
    b.Set();
    EXPECT_EQ(Wait(a, b), 1);
    // The wait that saw it cleared it.
    const auto t0 = Clock::now();
    EXPECT_EQ(Wait(a, b), kWaitTimeout);
    // Slightly under the one-second limit, to leave room for clock and timer rounding.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(950));
}

TEST(WaitEvent, ManualResetStaysSetForEveryWaitUntilReset) {
    CWaitEvent a(true), m(false);
    m.Set();
    EXPECT_EQ(Wait(a, m), 1);
    EXPECT_EQ(Wait(a, m), 1);
    m.Reset();
    EXPECT_EQ(Wait(a, m), kWaitTimeout);
}

// The lower index wins, and only the event that was reported is cleared, so the second wait still
// finds the other one.
TEST(WaitEvent, BothSetGivesTheFirstAndLeavesTheSecondSet) {
    CWaitEvent cancel(true), done(true);
    cancel.Set();
    done.Set();
    EXPECT_EQ(Wait(cancel, done), 0);
    EXPECT_EQ(Wait(cancel, done), 1);
}

TEST(WaitEvent, NullEntryCountsAsSet) {
    CWaitEvent a(true);
    CWaitEvent* events[2] = {&a, nullptr};
    EXPECT_EQ(WaitForMultipleEvents(events), 1);
}

TEST(WaitEvent, SetFromAnotherThreadEndsTheWaitEarly) {
    CWaitEvent a(true), b(true);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        b.Set();
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(Wait(a, b), 1);
    // The Set comes after about 100 ms; a bound below the one-second limit tells a real wake-up
    // from a late look at the event.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(900));
    setter.join();
}

TEST(WaitEvent, AutoResetSetReleasesOneOfTwoWaitersAndManualReleasesBoth) {
    for (const bool autoReset : {true, false}) {
        CWaitEvent shared(autoReset), own1(true), own2(true);
        std::atomic<int> released{0};
        auto waiter = [&](CWaitEvent& own) {
            CWaitEvent* events[2] = {&own, &shared};
            if (WaitForMultipleEvents(events) == 1) ++released;
        };
        std::thread t1(waiter, std::ref(own1));
        std::thread t2(waiter, std::ref(own2));
        // Gives both threads time to block before the Set, yet stays well inside their one-second
        // limit. With auto-reset, the waiter that is not released runs into that limit, and its
        // result is not counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shared.Set();
        t1.join();
        t2.join();
        EXPECT_EQ(released.load(), autoReset ? 1 : 2) << "autoReset=" << autoReset;
    }
}

// Ping-pong between two threads: every Set must end the wait it answers. A lost wake-up
// shows as a wait that runs into its one-second time-out.
TEST(WaitEvent, SetAgainstWaitLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    // The idle events are never set; they fill index 0, so a wake-up must return 1.
    CWaitEvent ping(true), pong(true), idle1(true), idle2(true);
    std::atomic<int> timeouts{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            CWaitEvent* events[2] = {&idle1, &ping};
            if (WaitForMultipleEvents(events) != 1) ++timeouts;
            // Sent even after a time-out, so both loops finish their rounds and the join returns
            // when the test fails. Each side waits for the other's answer before its next Set, so
            // two Sets do not merge into one in normal running.
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        CWaitEvent* events[2] = {&idle2, &pong};
        if (WaitForMultipleEvents(events) != 1) ++timeouts;
    }
    other.join();
    EXPECT_EQ(timeouts.load(), 0);
}

}  // namespace
