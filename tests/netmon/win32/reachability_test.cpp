// The reachability check on Winsock's name resolution (the address-configured rule), with the
// probe host set to a name the machine resolves itself.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "netmon/test_support.h"

namespace {

using namespace OVRuntime::NetworkMonitor;
using namespace std::chrono_literals;
using Peer = CNetworkMonitorTestPeer;
using ovtest::Clock;
using ovtest::RecordingObserver;

// A monitor that counts as started but has no subscriptions: only the check runs.
struct CheckOnly : ::testing::Test {
    const ovtest::ScopedEnv probeHost{"OVRUNTIME_PROBE_HOST", "localhost"};
    RecordingObserver observer;
    std::unique_ptr<Peer::Monitor> monitor = Peer::Make();

    void SetUp() override {
        monitor->RegisterForNetworkChange(&observer);
        Peer::SetStopped(*monitor, false);
    }
    void TearDown() override {
        Peer::SetStopped(*monitor, true);
        Peer::CancelCheck(*monitor);
        monitor->DeRegisterForNetworkChange(&observer);
    }
};

TEST_F(CheckOnly, ResolvingNameReportsReachableOnceAfterTheFirstProbe) {
    const auto t0 = Clock::now();
    ASSERT_EQ(Peer::StartCheck(*monitor), OV_S_OK);
    EXPECT_EQ(Peer::StartCheck(*monitor), OV_E_ALREADY_STARTED);
    ASSERT_TRUE(observer.WaitStates(1, 4s));
    const auto states = observer.States();
    ASSERT_EQ(states.size(), 1U);
    EXPECT_EQ(states[0].first, NETWORK_STATE_REACHABLE);
    EXPECT_GE(states[0].second - t0, 950ms);  // no probe before one second
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(observer.States().size(), 1U);
    EXPECT_EQ(Peer::CheckCounter(*monitor), 0);
}

TEST_F(CheckOnly, CancelDuringAWaitEndsTheCheckWithoutAReport) {
    ASSERT_EQ(Peer::StartCheck(*monitor), OV_S_OK);
    std::this_thread::sleep_for(300ms);  // inside the wait before the first probe
    const auto t0 = Clock::now();
    EXPECT_EQ(Peer::CancelCheck(*monitor), OV_S_OK);
    EXPECT_LT(Clock::now() - t0, 500ms);
    EXPECT_EQ(Peer::CheckCounter(*monitor), 0);
    EXPECT_EQ(Peer::CancelCheck(*monitor), OV_E_INVALID_STATE);
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(observer.States().empty());
}

}  // namespace
