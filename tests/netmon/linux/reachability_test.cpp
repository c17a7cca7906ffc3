// The reachability check on real name resolution. The probe host is "localhost", resolved with
// the address-configured rule inside a namespace the test owns: with an IPv4 address besides an
// IPv6 one it resolves from the hosts file; with only an IPv6 address configured it is looked
// up for IPv6 alone and fails. Nothing ever leaves the namespace.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "netmon/test_support.h"
#include "netns_child.h"
#include "support/log_capture.h"

namespace {

using namespace OVRuntime::NetworkMonitor;
using namespace std::chrono_literals;
using Peer = CNetworkMonitorTestPeer;
using ovtest::ChildChecks;
using ovtest::Clock;
using ovtest::RecordingObserver;
using ovtest::RunInOwnNetns;
using ovtest::Sh;

// A veth pair with an IPv6 address, and with an IPv4 address too when `withIpv4`.
bool Configure(bool withIpv4) {
    return Sh("ip link add va type veth peer name vb") == 0 && Sh("ip link set va up") == 0 &&
           Sh("ip link set vb up") == 0 && Sh("ip addr add fd00:70::1/64 dev va nodad") == 0 &&
           (!withIpv4 || Sh("ip addr add 10.70.0.1/24 dev va") == 0);
}

// A monitor that counts as started but has no subscriptions, so that only the check runs,
// with the check pointed at "localhost" for as long as it lives; stopped and without its
// observer at the end.
struct CheckOnly {
    RecordingObserver observer;
    const ovtest::ScopedEnv probeHost{"OVRUNTIME_PROBE_HOST", "localhost"};
    const std::unique_ptr<Peer::Monitor> m = Peer::Make();

    CheckOnly() {
        m->RegisterForNetworkChange(&observer);
        Peer::SetStopped(*m, false);
    }
    ~CheckOnly() {
        Peer::SetStopped(*m, true);
        m->DeRegisterForNetworkChange(&observer);
    }
    CheckOnly(const CheckOnly&) = delete;
    CheckOnly& operator=(const CheckOnly&) = delete;

    // Starts the check; the time it started at.
    Clock::time_point Start(ChildChecks& c) {
        const auto t0 = Clock::now();
        CHILD_EXPECT(c, Peer::StartCheck(*m) == OV_S_OK);
        return t0;
    }

    // Waits up to `wait` for the check's report: one only, of `state`, no sooner than
    // `earliest` and sooner than `latest` after `t0`.
    void ExpectOneReport(ChildChecks& c, NETWORK_STATE state, Clock::time_point t0,
                         Clock::duration earliest, Clock::duration latest,
                         std::chrono::milliseconds wait) {
        CHILD_EXPECT(c, observer.WaitStates(1, wait));
        const auto states = observer.States();
        CHILD_EXPECT(c, states.size() == 1U && states[0].first == state);
        if (states.empty()) return;
        CHILD_EXPECT(c, states[0].second - t0 >= earliest);
        CHILD_EXPECT(c, states[0].second - t0 < latest);
    }
};

TEST(NetmonReachability, ResolvingNameReportsReachableOnceAfterTheFirstProbe) {
    RunInOwnNetns([](ChildChecks& c) {
        ovtest::LogCapture log;
        CHILD_EXPECT(c, Configure(true));
        CheckOnly check;
        auto& m = check.m;
        const auto t0 = check.Start(c);
        // A start while the check runs is refused and the check still reports once.
        CHILD_EXPECT(c, Peer::StartCheck(*m) == OV_E_ALREADY_STARTED);
        // No probe before one second.
        check.ExpectOneReport(c, NETWORK_STATE_REACHABLE, t0, 950ms, 2500ms, 3s);
        auto rec = log.WaitFor("Network change detected. (1)");
        CHILD_EXPECT(c, rec.has_value());
        std::this_thread::sleep_for(1500ms);
        CHILD_EXPECT(c, check.observer.States().size() == 1U);
        CHILD_EXPECT(c, Peer::CheckCounter(*m) == 0);
        // The next check may start once this one has ended.
        CHILD_EXPECT(c, Peer::StartCheck(*m) == OV_S_OK);
        CHILD_EXPECT(c, check.observer.WaitStates(2, 3s));
    });
}

TEST(NetmonReachability, UnresolvableNameReportsUnreachableOnceAfterTheFifthProbe) {
    RunInOwnNetns([](ChildChecks& c) {
        CHILD_EXPECT(c, Configure(false));
        CheckOnly check;
        const auto t0 = check.Start(c);
        check.ExpectOneReport(c, NETWORK_STATE_UNREACHABLE, t0, 4900ms, 8000ms, 10s);
        std::this_thread::sleep_for(1200ms);
        CHILD_EXPECT(c, check.observer.States().size() == 1U);
    });
}

// The first two probes fail; the address that makes the name resolve comes before the third.
TEST(NetmonReachability, ThirdProbeSucceedingReportsReachableRightAfterIt) {
    RunInOwnNetns([](ChildChecks& c) {
        CHILD_EXPECT(c, Configure(false));
        CheckOnly check;
        const auto t0 = check.Start(c);
        std::this_thread::sleep_until(t0 + 2500ms);
        CHILD_EXPECT(c, Sh("ip addr add 10.70.0.1/24 dev va") == 0);
        check.ExpectOneReport(c, NETWORK_STATE_REACHABLE, t0, 2900ms, 4000ms, 5s);
    });
}

TEST(NetmonReachability, CancelDuringAWaitEndsTheCheckWithoutAReport) {
    RunInOwnNetns([](ChildChecks& c) {
        ovtest::LogCapture log;
        CHILD_EXPECT(c, Configure(false));
        CheckOnly check;
        auto& m = check.m;
        CHILD_EXPECT(c, Peer::StartCheck(*m) == OV_S_OK);
        std::this_thread::sleep_for(1500ms);  // inside the wait before the second probe
        const auto t0 = Clock::now();
        CHILD_EXPECT(c, Peer::CancelCheck(*m) == OV_S_OK);
        CHILD_EXPECT(c, Clock::now() - t0 < 500ms);
        auto rec = log.WaitFor("Network accesibility: Cancel signalled");
        CHILD_EXPECT(c, rec.has_value());
        if (rec)
            CHILD_EXPECT(c,
                         rec->function() ==
                             "OVRuntime::NetworkMonitor::CNetworkMonitor::networkStateThreadProc");
        CHILD_EXPECT(c, Peer::CheckCounter(*m) == 0);
        CHILD_EXPECT(c, Peer::CancelCheck(*m) == OV_E_INVALID_STATE);
        std::this_thread::sleep_for(1200ms);
        CHILD_EXPECT(c, check.observer.States().empty());
    });
}

// A thread that cannot be created: a user other than root with a process limit of zero. The
// counter comes down again, so that a later check is not refused for ever.
TEST(NetmonReachability, FailedThreadStartLowersTheCounter) {
    RunInOwnNetns([](ChildChecks& c) {
        ovtest::LogCapture log;
        CheckOnly check;
        auto& m = check.m;
        const rlimit none{0, 0};
        // The dropped user must still reach the log socket.
        const std::string dir = log.path().substr(0, log.path().rfind('/'));
        ::chmod(dir.c_str(), 0711);
        ::chmod(log.path().c_str(), 0777);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 ||
            ::setrlimit(RLIMIT_NPROC, &none) != 0) {
            c.Skip("cannot drop to a user with no processes left");
            return;
        }
        CHILD_EXPECT(c, Peer::StartCheck(*m) == OV_E_FAIL);
        CHILD_EXPECT(c, Peer::CheckCounter(*m) == 0);
        CHILD_EXPECT(c, log.WaitFor("Failed to start the network state check thread").has_value());
        // A new interface is still reported when its check cannot start.
        Peer::SetSource(*m,
                        std::make_unique<ovtest::ScriptedAdapterSource>(
                            std::deque<ovtest::ScriptedAdapterSource::Answer>{
                                {std::error_code(),
                                 0,
                                 {ovtest::Adapter(2, "eth0", {ovtest::V4(10, 0, 0, 5, 24)})}}}));
        CHILD_EXPECT(c, Peer::RoutingTableChange(*m) == OV_S_OK);
        CHILD_EXPECT(
            c, check.observer.Interfaces() == std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED});
        auto rec = log.WaitFor("Failed to start network state check.");
        CHILD_EXPECT(c, rec.has_value());
        if (rec)
            CHILD_EXPECT(c, rec->function() ==
                                "OVRuntime::NetworkMonitor::CNetworkMonitor::onRoutingTableChange");
    });
}

}  // namespace
