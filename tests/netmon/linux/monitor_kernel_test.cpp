// The monitor on real kernel events: every case runs in a network namespace of its own (a
// forked child), builds veth pairs and tun devices with `ip`, and checks what observers hear.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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
using ovtest::NetOrder;
using ovtest::RecordingObserver;
using ovtest::RunInOwnNetns;
using ovtest::Sh;

// A veth pair, both ends up, so that each end's operational state is up.
bool MakeVethPair(const std::string& a, const std::string& b) {
    return Sh("ip link add " + a + " type veth peer name " + b) == 0 &&
           Sh("ip link set " + a + " up") == 0 && Sh("ip link set " + b + " up") == 0;
}

// Lets the kernel's follow-up events of a change (operational state, IPv6 link-local
// addresses) pass before the next step.
void Settle() {
    std::this_thread::sleep_for(400ms);
}

// A monitor of this child's namespace, started, with the initial check's report taken.
struct Started {
    const ovtest::ScopedEnv probeHost{"OVRUNTIME_PROBE_HOST", "localhost"};
    RecordingObserver observer;
    std::unique_ptr<Peer::Monitor> monitor = Peer::Make();

    explicit Started(ChildChecks& c) {
        monitor->RegisterForNetworkChange(&observer);
        CHILD_EXPECT(c, monitor->Start() == OV_S_OK);
        CHILD_EXPECT(c, observer.WaitStates(1, 3s));
    }
    ~Started() {
        monitor->Stop();
        monitor->DeRegisterForNetworkChange(&observer);
    }
};

TEST(NetmonKernel, NewInterfaceWithRoutableAddressReportsAddedOnceAndStartsACheck) {
    RunInOwnNetns([](ChildChecks& c) {
        Started s(c);
        CHILD_EXPECT(c, MakeVethPair("va", "vb"));
        Settle();
        CHILD_EXPECT(c, s.observer.Interfaces().empty());  // only link-local addresses so far
        CHILD_EXPECT(c, Sh("ip addr add 10.20.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(1, 3s));
        // The new interface started a check of its own, which reports once.
        CHILD_EXPECT(c, s.observer.WaitStates(2, 3s));
        CHILD_EXPECT(c, s.observer.States().back().first == NETWORK_STATE_REACHABLE);
        Settle();
        CHILD_EXPECT(c,
                     s.observer.Interfaces() == std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED});
        // The same interfaces once more report nothing.
        CHILD_EXPECT(c, Peer::RoutingTableChange(*s.monitor) == OV_S_OK);
        CHILD_EXPECT(c, s.observer.Interfaces().size() == 1U);
        CHILD_EXPECT(c, s.observer.States().size() == 2U);
    });
}

TEST(NetmonKernel, RemovingOneOfTwoReportsRemovedAndCancelsTheRunningCheck) {
    RunInOwnNetns([](ChildChecks& c) {
        ovtest::LogCapture log;
        Started s(c);
        CHILD_EXPECT(c, MakeVethPair("va", "vb") && MakeVethPair("vc", "vd"));
        CHILD_EXPECT(c, Sh("ip addr add 10.20.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(1, 3s));
        CHILD_EXPECT(c, s.observer.WaitStates(2, 3s));
        Settle();
        // A new address starts a check; the interface goes before the check's first probe.
        CHILD_EXPECT(c, Sh("ip addr add 10.21.0.1/24 dev vc") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(2, 3s));
        CHILD_EXPECT(c, Sh("ip link del vc") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(3, 3s));
        CHILD_EXPECT(c, log.WaitFor("Network accesibility: Cancel signalled", 3s).has_value());
        std::this_thread::sleep_for(1500ms);
        CHILD_EXPECT(c, s.observer.Interfaces() ==
                            (std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED, NETIF_NOTIFY_ADDED,
                                                            NETIF_NOTIFY_REMOVED}));
        CHILD_EXPECT(c, s.observer.States().size() == 2U);  // the cancelled check said nothing
        CHILD_EXPECT(c, Peer::Snapshot(*s.monitor).size() == 2U);
    });
}

TEST(NetmonKernel, NewAddressOnExistingInterfaceReportsAdded) {
    RunInOwnNetns([](ChildChecks& c) {
        Started s(c);
        CHILD_EXPECT(c, MakeVethPair("va", "vb"));
        CHILD_EXPECT(c, Sh("ip addr add 10.20.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(1, 3s));
        Settle();
        CHILD_EXPECT(c, Sh("ip addr add fd00:20::1/64 dev va nodad") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(2, 3s));
        Settle();
        CHILD_EXPECT(c, Sh("ip addr add 10.22.0.1/24 dev vb") == 0);
        CHILD_EXPECT(c, s.observer.WaitInterfaces(3, 3s));
        Settle();
        CHILD_EXPECT(c, s.observer.Interfaces() ==
                            (std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED, NETIF_NOTIFY_ADDED,
                                                            NETIF_NOTIFY_ADDED}));
    });
}

// Opens a tun device and keeps it attached, so that the kernel counts its link as running.
int OpenTun(const char* name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq req{};
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &req) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// None of these is usable: a link-local-only interface, the loopback (even with a routable
// address), a tun device and an interface that is down (each with a routable address).
TEST(NetmonKernel, LinkLocalLoopbackTunnelAndDownInterfacesNeverReport) {
    RunInOwnNetns([](ChildChecks& c) {
        Started s(c);
        CHILD_EXPECT(c, MakeVethPair("vll", "vll2"));
        CHILD_EXPECT(c, Sh("ip addr add 169.254.7.7/16 dev vll") == 0);
        CHILD_EXPECT(c, Sh("ip link set lo up") == 0);
        CHILD_EXPECT(c, Sh("ip addr add 10.60.0.1/32 dev lo") == 0);
        const int tun = OpenTun("tun7");
        CHILD_EXPECT(c, tun >= 0);
        CHILD_EXPECT(c, Sh("ip link set tun7 up") == 0);
        CHILD_EXPECT(c, Sh("ip addr add 10.61.0.1/24 dev tun7") == 0);
        CHILD_EXPECT(c, Sh("ip link add vdn type veth peer name vdn2") == 0);
        CHILD_EXPECT(c, Sh("ip addr add 10.62.0.1/24 dev vdn") == 0);
        std::this_thread::sleep_for(1500ms);
        CHILD_EXPECT(c, s.observer.Interfaces().empty());
        CHILD_EXPECT(c, Peer::Snapshot(*s.monitor).size() == 2U);  // vll and vll2

        // With every inclusion flag they are all there, each marked with what let it in.
        std::vector<Peer::Info> all;
        CHILD_EXPECT(c, Peer::Enumerate(*s.monitor, all, 0xF) == OV_S_OK);
        auto find = [&](const wchar_t* name) -> const Peer::Info* {
            for (const auto& i : all)
                if (i.description == name) return &i;
            return nullptr;
        };
        const Peer::Info* lo = find(L"lo");
        const Peer::Info* t = find(L"tun7");
        const Peer::Info* down = find(L"vdn");
        const Peer::Info* ll = find(L"vll");
        CHILD_EXPECT(c, lo != nullptr && (lo->inclusionFlags & NETIF_INCLUDE_LOOPBACK) != 0U);
        CHILD_EXPECT(c, t != nullptr && (t->inclusionFlags & NETIF_INCLUDE_TUNNEL) != 0U &&
                            t->ipv4Address == NetOrder(10, 61, 0, 1));
        CHILD_EXPECT(c, down != nullptr && (down->inclusionFlags & NETIF_INCLUDE_DOWN) != 0U);
        CHILD_EXPECT(c, ll != nullptr && (ll->inclusionFlags & NETIF_INCLUDE_LINK_LOCAL) != 0U &&
                            ll->ipv4Address == NetOrder(169, 254, 7, 7));
        // Without the flag the link-local interface is there, but with no address at all.
        std::vector<Peer::Info> plain;
        CHILD_EXPECT(c, Peer::Enumerate(*s.monitor, plain, 0) == OV_S_OK);
        for (const auto& i : plain) {
            CHILD_EXPECT(c, i.ipv4Address == 0U && i.ipv6Addresses.empty());
            CHILD_EXPECT(c, !Peer::IsRelevant(*s.monitor, i));
        }
        if (tun >= 0) ::close(tun);
    });
}

TEST(NetmonKernel, AddressesAndMasksAsEnumeratedTwoIpv4KeepTheLater) {
    RunInOwnNetns([](ChildChecks& c) {
        auto monitor = Peer::Make();
        CHILD_EXPECT(c, MakeVethPair("va", "vb"));
        CHILD_EXPECT(c, Sh("ip addr add 10.50.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, Sh("ip addr add 10.51.0.1/16 dev va") == 0);
        CHILD_EXPECT(c, Sh("ip addr add fd00:50::1/64 dev va nodad") == 0);
        CHILD_EXPECT(c, Sh("ip addr add fd00:51::1/128 dev va nodad") == 0);
        Settle();
        std::vector<Peer::Info> out;
        CHILD_EXPECT(c, Peer::Enumerate(*monitor, out, 0) == OV_S_OK);
        CHILD_EXPECT(c, out.size() == 2U);
        if (out.size() != 2U) return;
        const Peer::Info& va = out[0].description == L"va" ? out[0] : out[1];
        CHILD_EXPECT(c, va.description == L"va");
        CHILD_EXPECT(c, va.ipv4Address == NetOrder(10, 51, 0, 1));
        CHILD_EXPECT(c, va.ipv4Mask == NetOrder(255, 255, 0, 0));
        std::vector<std::string> v6;
        for (const auto& p : va.ipv6Addresses)
            v6.push_back(p.first.to_string() + "/" + p.second.to_string());
        // The mask helper leaves a /128 mask as it found it (all zero).
        CHILD_EXPECT(c, v6 == (std::vector<std::string>{"fd00:50::1/ffff:ffff:ffff:ffff::",
                                                        "fd00:51::1/::"}));
    });
}

TEST(NetmonKernel, StartStopAndStartAgainBeginsFromAnEmptySnapshot) {
    RunInOwnNetns([](ChildChecks& c) {
        const ovtest::ScopedEnv probeHost("OVRUNTIME_PROBE_HOST", "localhost");
        auto monitor = Peer::Make();
        CHILD_EXPECT(c, MakeVethPair("va", "vb"));
        Settle();
        CHILD_EXPECT(c, monitor->Start() == OV_S_OK);
        CHILD_EXPECT(c, monitor->Start() == OV_E_ALREADY_STARTED);
        CHILD_EXPECT(c, Peer::Snapshot(*monitor).size() == 2U);
        CHILD_EXPECT(c, monitor->Stop() == OV_S_OK);
        CHILD_EXPECT(c, monitor->Stop() == OV_E_INVALID_STATE);
        CHILD_EXPECT(c, Peer::Snapshot(*monitor).size() == 2U);  // Stop keeps it
        CHILD_EXPECT(c, monitor->Start() == OV_S_OK);
        CHILD_EXPECT(c, Peer::Snapshot(*monitor).size() == 2U);
        CHILD_EXPECT(c, monitor->Stop() == OV_S_OK);
    });
}

TEST(NetmonKernel, StartSucceedsWithSubscriptionsEvenWhenTheFirstEnumerationFails) {
    RunInOwnNetns([](ChildChecks& c) {
        const ovtest::ScopedEnv probeHost("OVRUNTIME_PROBE_HOST", "localhost");
        auto monitor = Peer::Make();
        Peer::SetSource(*monitor, std::make_unique<ovtest::ScriptedAdapterSource>(
                                      std::deque<ovtest::ScriptedAdapterSource::Answer>{
                                          {std::make_error_code(std::errc::io_error), 0, {}}}));
        CHILD_EXPECT(c, monitor->Start() == OV_S_OK);
        CHILD_EXPECT(c, Peer::Snapshot(*monitor).empty());
        // Both subscriptions are in place already: the first one's code.
        CHILD_EXPECT(c, Peer::StartMonitoring(*monitor) == OV_E_ALREADY_REGISTERED);
        CHILD_EXPECT(c, monitor->Stop() == OV_S_OK);
        CHILD_EXPECT(c, Peer::StopMonitoring(*monitor) == OV_E_INVALID_STATE);
        CHILD_EXPECT(c, Peer::StartMonitoring(*monitor) == OV_S_OK);
        CHILD_EXPECT(c, Peer::StopMonitoring(*monitor) == OV_S_OK);
    });
}

// An observer may stop the monitor from inside its notification, on the subscription's own
// thread, without waiting for itself.
TEST(NetmonKernel, ObserverStopsTheMonitorFromInsideItsNotification) {
    RunInOwnNetns([](ChildChecks& c) {
        struct Stopper : RecordingObserver {
            Peer::Monitor* monitor = nullptr;
            std::atomic<int> stopResult{1};
            void OnInterfaceChange(NETIF_NOTIFY_TYPE type) override {
                stopResult = monitor->Stop();
                RecordingObserver::OnInterfaceChange(type);
            }
        } stopper;
        const ovtest::ScopedEnv probeHost("OVRUNTIME_PROBE_HOST", "localhost");
        auto monitor = Peer::Make();
        stopper.monitor = monitor.get();
        monitor->RegisterForNetworkChange(&stopper);
        CHILD_EXPECT(c, monitor->Start() == OV_S_OK);
        CHILD_EXPECT(c, MakeVethPair("va", "vb"));
        CHILD_EXPECT(c, Sh("ip addr add 10.20.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, stopper.WaitInterfaces(1, 5s));
        CHILD_EXPECT(c, stopper.stopResult.load() == OV_S_OK);
        CHILD_EXPECT(c, monitor->Stop() == OV_E_INVALID_STATE);
        // Stopped: further changes report nothing.
        CHILD_EXPECT(c, Sh("ip addr add 10.21.0.1/24 dev va") == 0);
        std::this_thread::sleep_for(300ms);
        CHILD_EXPECT(c, stopper.Interfaces().size() == 1U);
        monitor->DeRegisterForNetworkChange(&stopper);
    });
}

// Any local user may send a datagram to the subscriptions' netlink ports. One that the kernel
// did not send is dropped, and Stop still ends both subscriptions' threads.
TEST(NetmonKernel, StopReturnsAfterADatagramFromAnotherSender) {
    RunInOwnNetns([](ChildChecks& c) {
        Started s(c);
        const std::uint32_t ports[] = {
            ovtest::NetlinkListenerPort(RTMGRP_LINK),
            ovtest::NetlinkListenerPort(RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR)};
        for (const std::uint32_t port : ports) {
            CHILD_EXPECT(c, port != 0U);
            CHILD_EXPECT(c, ovtest::ForgeNewAddress(port));
        }
        std::this_thread::sleep_for(300ms);
        CHILD_EXPECT(c, s.observer.Interfaces().empty());
        // Stopped on a thread of its own, so that a Stop that never returns fails the case.
        std::atomic<bool> returned{false};
        std::atomic<OV_STATUSCODE> result{OV_E_FAIL};
        std::thread stopper([&] {
            result = s.monitor->Stop();
            returned = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!CHILD_EXPECT(c, returned.load())) ::_exit(0);  // the stopper cannot be joined
        stopper.join();
        CHILD_EXPECT(c, result.load() == OV_S_OK);
    });
}

// Subscriptions the system refuses, for want of file descriptors: with room for one of the
// two, and for none.
TEST(NetmonKernel, RefusedSubscriptionsGivePartialFailureOrTheFirstCode) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's checks open descriptors of their own and misreport without them.
    GTEST_SKIP() << "not under AddressSanitizer";
#endif
    RunInOwnNetns([](ChildChecks& c) {
        ovtest::LogCapture log;
        const ovtest::ScopedEnv probeHost("OVRUNTIME_PROBE_HOST", "localhost");
        struct Case {
            int room;  // descriptors left; each subscription takes two
            OV_STATUSCODE start;
            OV_STATUSCODE stop;
            const char* function;
        } cases[] = {
            {3, OV_E_PARTIAL_FAILURE, OV_E_PARTIAL_FAILURE, "registerNotifyUnicastIPAddressChange"},
            {0, OV_E_FAIL, OV_E_INVALID_STATE, "registerNotifyInterfaceChange"},
        };
        for (const Case& k : cases) {
            auto monitor = Peer::Make();
            const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowest);
            rlimit saved{};
            ::getrlimit(RLIMIT_NOFILE, &saved);
            const rlimit tight{static_cast<rlim_t>(lowest + k.room), saved.rlim_max};
            CHILD_EXPECT(c, ::setrlimit(RLIMIT_NOFILE, &tight) == 0);
            const OV_STATUSCODE started = monitor->Start();
            CHILD_EXPECT(c, ::setrlimit(RLIMIT_NOFILE, &saved) == 0);
            CHILD_EXPECT(c, started == k.start);
            auto rec = log.WaitFor("GetNativeEventHandle failed to return a valid handle");
            CHILD_EXPECT(c, rec.has_value() && rec->function() == k.function);
            CHILD_EXPECT(c, monitor->Stop() == k.stop);
            log.Drain();
        }
    });
}

}  // namespace
